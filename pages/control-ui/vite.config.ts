// The control UI build. It lands in the stand-in gateway's package
// (dev/gateway-bundle/dist/control-ui), which serves it at "/" and from which
// the client's asset table embeds the same files. Asset paths are relative so
// the build works under any base path the gateway serves it from. Vite writes
// into a staging folder and only changed files reach the package, so a build
// with nothing changed leaves the C++ build nothing to do.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { syncBuildOutput } from './sync-build-output.ts';

const root = fileURLToPath(new URL('.', import.meta.url));
const packageDir = fileURLToPath(new URL('../../dev/gateway-bundle/dist/control-ui', import.meta.url));
const stagingDir = fileURLToPath(new URL('../../node_modules/.cache/brimvale-control-ui', import.meta.url));

// Shared chunks that index.html preloads beside the main module: the
// web-component library, and the i18n manager with its built-in English
// table (the other locale tables stay chunks of their own, loaded on demand).
const webComponentLibrary = /[\\/]node_modules[\\/](lit|lit-html|lit-element|@lit[\\/]reactive-element)[\\/]/;
// A view's chunk is named after its folder (src/views/<view>/view.ts), so
// the files say which view they hold.
const viewChunkName = (moduleId: string | null | undefined) => /[\\/]views[\\/]([^\\/]+)[\\/]view\.ts$/.exec(moduleId ?? '')?.[1];

// The i18n chunk: the manager and English (locales/en.ts with its modules
// under locales/en/); every other locale stays a chunk of its own.
const i18nCore = (id: string) => /[\\/]src[\\/]i18n[\\/]/.test(id) && !/[\\/]locales[\\/](?!en(?:\.ts$|[\\/]))/.test(id);

export default defineConfig({
  root,
  base: './',
  publicDir: 'public',
  plugins: [syncBuildOutput(stagingDir, packageDir)],
  build: {
    outDir: stagingDir,
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2022',
    sourcemap: false,
    reportCompressedSize: false,
    rolldownOptions: {
      output: {
        chunkFileNames: (chunk) => `assets/${viewChunkName(chunk.facadeModuleId) ?? '[name]'}-[hash].js`,
        codeSplitting: {
          groups: [
            { name: 'lit', test: webComponentLibrary },
            { name: 'i18n', test: i18nCore },
          ],
        },
      },
    },
  },
});
