// Copies the npm packages that a gateway package declares in its
// package.json ("dependencies" and "optionalDependencies"), and theirs in
// turn, into a node_modules folder of an installed copy, so the installed
// package resolves them as it does in the source tree (where they may come
// from a node_modules folder further up, such as the repository's own).
//
//   node tools/copy-package-dependencies.mjs PACKAGE_DIR TARGET_NODE_MODULES
//
// Each dependency is found the way Node.js finds it: in node_modules of the
// requiring package's folder, then of each folder above it. A package folder
// is copied whole (its own nested node_modules included), once. A
// package without package.json or without dependencies copies nothing. Exit
// status 1 with a message when a required dependency cannot be found or two
// different copies of one name would have to share the flat folder.
import { cpSync, existsSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join, sep } from 'node:path';

function declaredDependencies(packageDir) {
  const manifestPath = join(packageDir, 'package.json');
  if (!existsSync(manifestPath)) return [];
  const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
  const required = Object.keys(manifest.dependencies ?? {}).map((name) => ({ name, optional: false }));
  const optional = Object.keys(manifest.optionalDependencies ?? {}).map((name) => ({ name, optional: true }));
  return [...required, ...optional];
}

// The folder of package `name` as Node.js resolves it from `fromDir`.
function findPackage(name, fromDir) {
  for (let dir = fromDir; ; dir = dirname(dir)) {
    const candidate = join(dir, 'node_modules', name);
    if (existsSync(join(candidate, 'package.json'))) return realpathSync(candidate);
    if (dirname(dir) === dir) return null;
  }
}

function copyDependencies(packageDir, targetNodeModules) {
  const visited = new Set();  // package folders already handled
  const copied = new Map();  // name -> the folder copied under it
  const pending = declaredDependencies(packageDir).map((dependency) => ({ ...dependency, from: packageDir }));
  while (pending.length > 0) {
    const { name, optional, from } = pending.shift();
    const source = findPackage(name, from);
    if (source === null) {
      if (optional) continue;
      throw new Error(`dependency ${name} of ${from} not found`);
    }
    if (visited.has(source)) continue;
    visited.add(source);
    // A package kept in the node_modules of a folder that is copied anyway
    // (the gateway package's own, or a copied package's) travels with it.
    const carried = [packageDir, ...copied.values()].some((folder) =>
      source.startsWith(join(folder, 'node_modules') + sep),
    );
    if (!carried) {
      if (copied.has(name)) {
        throw new Error(`two copies of ${name} are needed (${copied.get(name)} and ${source})`);
      }
      cpSync(source, join(targetNodeModules, name), { recursive: true, verbatimSymlinks: true });
      copied.set(name, source);
    }
    for (const dependency of declaredDependencies(source)) pending.push({ ...dependency, from: source });
  }
}

const [packageDir, targetNodeModules] = process.argv.slice(2);
if (!packageDir || !targetNodeModules) {
  console.error('usage: copy-package-dependencies.mjs PACKAGE_DIR TARGET_NODE_MODULES');
  process.exit(1);
}
try {
  copyDependencies(realpathSync(packageDir), targetNodeModules);
} catch (error) {
  console.error(`copy-package-dependencies: ${error.message}`);
  process.exit(1);
}
