// The control UI build. It lands in the stand-in gateway's package
// (dev/gateway-bundle/dist/control-ui), which serves it at "/" and from which
// the client's asset table embeds the same files. Asset paths are relative so
// the build works under any base path the gateway serves it from.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const root = fileURLToPath(new URL('.', import.meta.url));
const outDir = fileURLToPath(new URL('../../dev/gateway-bundle/dist/control-ui', import.meta.url));

export default defineConfig({
  root,
  base: './',
  publicDir: 'public',
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2022',
    sourcemap: false,
    reportCompressedSize: false,
  },
});
