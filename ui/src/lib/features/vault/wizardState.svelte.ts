// The vault wizard's state and its sequences: the three steps, creating a
// vault at the chosen path, and opening one through the folder picker or the
// recent list. The wizard's components only draw it and forward the user's
// actions here.
import { tick } from 'svelte';
import * as api from '$lib/api';
import { errorText } from '$lib/shared/errors';
import { openVault } from '$lib/stores/vault.svelte';
import {
  defaultLocation,
  isExistingVaultFailure,
  readRecent,
  rememberVault as remember,
  vaultNameProblem,
  vaultPath as joinPath,
} from './wizard';

export type Step = 'welcome' | 'create-name' | 'create-location';

export class VaultWizardState {
  step = $state<Step>('welcome');
  vaultName = $state('My World Notes');
  vaultLocation = $state('');
  createInFolder = $state(true);
  recentVaults = $state<string[]>([]);
  isCreating = $state(false);
  errorTextShown = $state('');
  // One picker or open at a time; a second click while one runs is ignored.
  private busy = false;

  readonly vaultPath = $derived(joinPath(this.vaultLocation, this.vaultName, this.createInFolder));
  readonly nameProblem = $derived(vaultNameProblem(this.vaultName));
  readonly nameBlank = $derived(this.vaultName.trim() === '');

  // `opened` receives the path once a vault is open.
  constructor(private opened: (path: string) => void) {}

  // On mount: the recent list, and the default parent folder.
  start() {
    this.recentVaults = readRecent(localStorage);
    if (navigator.platform.toLowerCase().includes('win')) {
      this.vaultLocation = defaultLocation(navigator.platform, null);
    } else {
      api.documentDir().then(
        (dir) => {
          if (this.vaultLocation === '') this.vaultLocation = defaultLocation(navigator.platform, dir);
        },
        (e) => console.error('Failed to find the documents folder:', e),
      );
    }
  }

  private rememberVault(path: string) {
    this.recentVaults = remember(localStorage, this.recentVaults, path);
  }

  goTo = async (next: Step) => {
    this.step = next;
    if (next === 'create-name') {
      await tick();
      document.getElementById('vault-name')?.focus();
    }
  };

  // The name step's "Next", by click or Enter.
  submitName = () => {
    if (!this.nameBlank && !this.nameProblem) this.goTo('create-location');
  };

  private async pick(title: string): Promise<string | null> {
    try {
      return await api.pickFolder(title);
    } catch (e) {
      console.error('Folder picker failed:', e);
      this.errorTextShown = typeof e === 'string' ? `The folder picker failed: ${e}` : errorText(e, 'The folder picker failed');
      return null;
    }
  }

  // One picker or open at a time: `run` is skipped while another runs.
  private async once(run: () => Promise<void>) {
    if (this.busy) return;
    this.busy = true;
    try {
      await run();
    } finally {
      this.busy = false;
    }
  }

  browse = () =>
    this.once(async () => {
      const path = await this.pick('Select vault location');
      if (path) this.vaultLocation = path;
    });

  createVault = async () => {
    if (this.isCreating) return;
    this.isCreating = true;
    this.errorTextShown = '';
    const path = this.vaultPath;
    console.log('Creating minimal vault at:', path);
    try {
      await api.createMinimalVault(path, this.vaultName);
      await openVault(path);
      this.rememberVault(path);
      this.opened(path);
    } catch (e) {
      this.errorTextShown = isExistingVaultFailure(e)
        ? `A vault already exists at ${path}. Use "Open Existing Vault" to open it.`
        : errorText(e, 'Failed to create vault');
      console.error('Vault creation failed:', e);
    } finally {
      this.isCreating = false;
    }
  };

  private async openAt(path: string) {
    try {
      await openVault(path);
      this.rememberVault(path);
      this.opened(path);
    } catch (e) {
      this.errorTextShown = errorText(e, 'Failed to open vault');
    }
  }

  openExisting = () =>
    this.once(async () => {
      const path = await this.pick('Select your Verdalis vault folder');
      if (path) await this.openAt(path);
    });

  openRecent = (path: string) => this.once(() => this.openAt(path));
}
