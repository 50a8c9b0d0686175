/// <reference types="vitest" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { adSiteSetting } from './build/ad-site-setting';

const src = fileURLToPath(new URL('./src', import.meta.url));

// The build output is compiled into the executable as a fixed table of files,
// so the file set must stay exactly: the page, one script bundle, the lazily
// loaded upload client, one style sheet and the public files.
export default defineConfig({
  plugins: [react(), adSiteSetting()],
  resolve: { alias: { '@': src } },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        // Everything but the upload client goes into the one bundle.
        manualChunks: undefined,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
    restoreMocks: true,
    testTimeout: 20_000,
  },
});
