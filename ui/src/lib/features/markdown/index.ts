// The Markdown kit as the other features use it: the renderer, the toolbar,
// the image uploader and the note editors' insertion rule.
export { default as MarkdownRenderer } from './MarkdownRenderer.svelte';
export { default as MarkdownToolbar } from './MarkdownToolbar.svelte';
export { default as ImageUploader } from './ImageUploader.svelte';
export { insertImage, insertSnippet } from './insert';
export type { InsertOptions } from './insert';
export { imageRefs, replaceImageRefs, STORED_PREFIX } from './render';
