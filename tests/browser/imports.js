#!/usr/bin/env node
// The page's modules import one another in one direction: no module imports the entry module
// (app.js, which wires the others together) and no chain of imports comes back to where it
// began. Reads the import and export-from lines of every FOLDER/*.js.
// Usage: node tests/browser/imports.js [FOLDER] (web/ by default); exits 1 with each fault named.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const folder = path.resolve(process.argv[2] || path.join(__dirname, '../../web'));
const entry = 'app.js';

// The modules a source names: `import ... from './x.js'`, `import './x.js'`, `export ... from
// './x.js'` (over several lines too), and `import('./x.js')`. Comments are left out first.
function importsOf(source) {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"`])\/\/.*$/gm, '$1');
  const names = [];
  const patterns = [
    /\b(?:import|export)\s+(?:[\w*${}\s,]+?\s+from\s+)?['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const pattern of patterns) for (const match of code.matchAll(pattern)) names.push(match[1]);
  return names;
}

const faults = [];
const modules = fs.readdirSync(folder).filter((name) => name.endsWith('.js')).sort();
const graph = new Map();
for (const name of modules) {
  const edges = [];
  for (const target of importsOf(fs.readFileSync(path.join(folder, name), 'utf8'))) {
    if (!target.startsWith('./') && !target.startsWith('../')) {
      faults.push(`${name} imports ${target}: the page imports only its own files`);
      continue;
    }
    const resolved = path.relative(folder, path.resolve(folder, target));
    if (!modules.includes(resolved)) faults.push(`${name} imports ${target}, which is not a module of the page`);
    else if (resolved === entry) faults.push(`${name} imports ${entry}, which only wires the others together`);
    else edges.push(resolved);
  }
  graph.set(name, edges);
}

// Depth first: a module met again while still on the path closes a cycle.
const state = new Map();  // name -> 'open' while on the path, 'done' after
const reported = new Set();
function visit(name, trail) {
  state.set(name, 'open');
  for (const next of graph.get(name) || []) {
    if (state.get(next) === 'open') {
      const cycle = [...trail.slice(trail.indexOf(next)), next];
      const key = [...cycle.slice(0, -1)].sort().join(' ');
      if (!reported.has(key)) { reported.add(key); faults.push(`a cycle of imports: ${cycle.join(' -> ')}`); }
    } else if (!state.has(next)) {
      visit(next, [...trail, next]);
    }
  }
  state.set(name, 'done');
}
for (const name of modules) if (!state.has(name)) visit(name, [name]);

if (!modules.includes(entry)) faults.push(`no ${entry} in ${folder}`);
if (faults.length) {
  for (const fault of faults) console.error(`page imports: ${fault}`);
  process.exit(1);
}
console.log(`page imports: ${modules.length} modules, no cycle, none imports ${entry}`);
