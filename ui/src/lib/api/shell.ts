// The desktop shell's own functions, reached over the same bridge.
import { invoke } from './invoke';

// The native folder picker: the chosen folder, or null when cancelled.
export const pickFolder = (title: string) =>
  invoke<string | null>('plugin:dialog|open', { options: { directory: true, multiple: false, title } });

// Opens an http or https address in the user's default browser; the shell
// refuses every other scheme.
export const openExternal = (url: string) => invoke<null>('plugin:opener|open_url', { url });

// The user's documents folder (XDG, else $HOME/Documents).
export const documentDir = () => invoke<string>('plugin:path|document_dir');
