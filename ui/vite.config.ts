import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  build: {
    // The files are packed into the program; a size warning says nothing there.
    chunkSizeWarningLimit: 2000,
    reportCompressedSize: false,
  },
});
