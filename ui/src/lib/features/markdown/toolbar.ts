// The formatting buttons above a note editor, left to right.

export interface ToolbarButton {
  label: string;
  icon: string;
  markdown: string;
  title: string;
}

export const TOOLBAR_BUTTONS: readonly ToolbarButton[] = [
  { label: 'Bold', icon: 'B', markdown: '**text**', title: 'Bold (Ctrl+B)' },
  { label: 'Italic', icon: 'I', markdown: '*text*', title: 'Italic (Ctrl+I)' },
  { label: 'Highlight', icon: 'H', markdown: '==text==', title: 'Highlight' },
  { label: 'Code', icon: '</>', markdown: '`text`', title: 'Inline code' },
  { label: 'Link', icon: '🔗', markdown: '[text](url)', title: 'Insert link' },
  { label: 'List', icon: '•', markdown: '- text', title: 'Bullet list' },
  { label: 'Heading', icon: 'H1', markdown: '# text', title: 'Heading' },
];
