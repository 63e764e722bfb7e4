// The interface frame and the vault wizard, in the real window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  HOME,
  ORIGIN,
  WAIT,
  answerFolderPicker,
  makeVault,
  openVaultViaRecent,
  painted,
  screenshots,
  session,
  startDriver,
  waitForWizard,
} from './lib.mjs';

describe('the interface frame and the vault wizard', () => {
  let driver;
  let browser;

  before(async () => {
    driver = await startDriver();
    browser = await session(driver);
    await waitForWizard(browser);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  let defaultLocationProblem = null;
  const isDark = () => browser.execute(() => document.documentElement.classList.contains('dark'));
  const errorBox = () => browser.$('[role="alert"]');
  // The stored recent list, written back as JSON here.
  const recentStored = () => browser.execute(() => JSON.stringify(JSON.parse(localStorage.getItem('verdalis_recent_vaults'))));

  test('a path that matches no route shows the plain error view', async () => {
    await browser.url(`${ORIGIN}/nope`);
    const h1 = await browser.$('h1');
    await h1.waitForExist({ timeout: WAIT });
    assert.equal(await h1.getText(), '404');
    assert.match(await browser.$('main p').getText(), /not found/i);
    await browser.url(`${ORIGIN}/`);
    await waitForWizard(browser);
  });

  test('the name step refuses blank names and names that are no folder name', async () => {
    await browser.$('button=Create New Vault').click();
    const name = await browser.$('#vault-name');
    await name.waitForExist({ timeout: WAIT });
    assert.equal(await browser.execute(() => document.activeElement?.id), 'vault-name');
    const next = await browser.$('button=Next');
    for (const [text, problem] of [
      ['   ', null],
      ['a/b', 'A vault name cannot contain "/", "\\" or ":".'],
      ['..', 'A vault name cannot be "." or "..".'],
    ]) {
      await name.setValue(text);
      assert.equal(await next.isEnabled(), false, text);
      if (problem) assert.equal(await browser.$('#vault-name-help').getText(), problem);
    }
    await name.setValue('Field Notes');
    assert.equal(await next.isEnabled(), true);
    await screenshots(browser, 'wizard-name');
    await browser.$('button=Back').click();
    await waitForWizard(browser);
  });

  test('creating a vault with the folder picker lands on the open vault and leaves its files', async () => {
    const parent = path.join(HOME, 'Documents', 'picked');
    fs.mkdirSync(parent, { recursive: true });
    await browser.$('button=Create New Vault').click();
    await browser.$('#vault-name').setValue('Field Notes');
    await browser.$('button=Next').click();
    const location = await browser.$('#vault-location');
    await location.waitForExist({ timeout: WAIT });
    // The default is the documents folder of this home, never "~".
    await browser.waitUntil(async () => (await location.getValue()) === path.join(HOME, 'Documents', 'Verdalis'), {
      timeout: WAIT,
    }).catch(async (e) => {
      defaultLocationProblem = new Error(`${e.message}; default location: ${await location.getValue()}`);
    });
    await browser.$('button=Browse').click();
    await answerFolderPicker('Select vault location', parent);
    await browser.waitUntil(async () => (await location.getValue()) === parent, { timeout: WAIT });
    const vault = path.join(parent, 'Field Notes');
    assert.equal(await browser.$('p*=Full path:').getText(), `Full path: ${vault}`);
    assert.match(await browser.$('label*=Create inside a new folder named').getText(), /"Field Notes"$/);
    await screenshots(browser, 'wizard-location');
    await browser.$('button=Create Vault').click();
    await browser.waitUntil(async () => !(await browser.$('#vault-location').isExisting()), { timeout: WAIT });
    await painted(browser);
    for (const f of ['vault.json', 'README.md', 'notes', '.verdalis/config.json']) {
      assert.ok(fs.existsSync(path.join(vault, f)), f);
    }
    // The list is written once opening has finished, after the wizard has gone.
    await browser.waitUntil(async () => (await recentStored()) === JSON.stringify([vault]), { timeout: WAIT }).catch(async (e) => {
      throw new Error(`${e.message}; stored: ${await recentStored()}`);
    });
    assert.ok(!fs.existsSync(path.join(HOME, '~')));
    if (defaultLocationProblem) throw defaultLocationProblem;
  });

  test('creating over an existing vault says that a vault is already there', async () => {
    const existing = await makeVault('existing');
    await browser.url(`${ORIGIN}/`);
    await waitForWizard(browser);
    await browser.$('button=Create New Vault').click();
    await browser.$('#vault-name').setValue(path.basename(existing.path));
    await browser.$('button=Next').click();
    await browser.$('button=Browse').click();
    await answerFolderPicker('Select vault location', path.dirname(existing.path));
    await browser.waitUntil(async () => (await browser.$('#vault-location').getValue()) === path.dirname(existing.path), {
      timeout: WAIT,
    }).catch(async (e) => {
      throw new Error(`${e.message}; location: ${await browser.$('#vault-location').getValue()}`);
    });
    await browser.$('button=Create Vault').click();
    await errorBox().waitForExist({ timeout: WAIT });
    assert.equal(await errorBox().getText(), `A vault already exists at ${existing.path}. Use "Open Existing Vault" to open it.`);
    assert.equal(await browser.$('button=Create Vault').isEnabled(), true);
  });

  test('the recent list shows five of six, and a row that fails to open stays and says so', async () => {
    const good = await makeVault('recent');
    const list = [path.join(HOME, 'gone'), good.path, '/r/3', '/r/4', '/r/5', '/r/6'];
    await browser.execute((l) => localStorage.setItem('verdalis_recent_vaults', JSON.stringify(l)), list);
    await browser.url(`${ORIGIN}/`);
    await waitForWizard(browser);
    const rows = await browser.$$('button.recent-vault');
    assert.equal(rows.length, 5);
    await rows[0].click();
    await errorBox().waitForExist({ timeout: WAIT });
    assert.equal(await errorBox().getText(), 'Failed to open vault');
    assert.equal((await browser.$$('button.recent-vault')).length, 5);
    await screenshots(browser, 'wizard-recent');
    // The good row opens and moves to the top of the stored list.
    await (await browser.$$('button.recent-vault'))[1].click();
    await browser.waitUntil(async () => !(await browser.$('button.recent-vault').isExisting()), { timeout: WAIT });
    const wanted = JSON.stringify([good.path, ...list.filter((p) => p !== good.path)].slice(0, 5));
    await browser.waitUntil(async () => (await recentStored()) === wanted, { timeout: WAIT }).catch(async (e) => {
      throw new Error(`${e.message}; stored: ${await recentStored()}`);
    });
  });

  test('after a restart the vault opens again from the recent list', async () => {
    const stored = JSON.parse(await browser.execute(() => localStorage.getItem('verdalis_recent_vaults')));
    await browser.deleteSession();
    browser = await session(driver);
    await waitForWizard(browser);
    const first = (await browser.$$('button.recent-vault'))[0];
    assert.equal(await first.$('span').getAttribute('title'), stored[0]);
    await first.click();
    await browser.waitUntil(async () => !(await browser.$('button.recent-vault').isExisting()), { timeout: WAIT });
  });

  test('the theme toggles and survives a restart', async () => {
    const made = await makeVault('theme');
    await openVaultViaRecent(browser, made.path);
    const toggle = await browser.$('button[aria-label="Toggle dark mode"]');
    await toggle.waitForClickable({ timeout: WAIT });
    assert.equal(await toggle.getAttribute('title'), 'Toggle theme');
    const before = await isDark();
    await toggle.click();
    assert.equal(await isDark(), !before);
    await toggle.click();
    assert.equal(await isDark(), before);
    await toggle.click();
    const chosen = !before;
    assert.equal(await browser.execute(() => localStorage.getItem('verdalis-theme')), chosen ? 'dark' : 'light');
    await browser.deleteSession();
    browser = await session(driver);
    await waitForWizard(browser);
    assert.equal(await isDark(), chosen);
  });
});
