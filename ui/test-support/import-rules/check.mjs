// The import rules' own test: fixture/ is a small copy of the interface's
// folders in which each file that begins with "// refused by RULE" makes one
// import that RULE must refuse, and every other file imports only what the
// rules allow. The checker runs over it with the real rules; this fails when a
// rule lets its import through, refuses an allowed one, or has no forbidden
// import here at all (a new rule comes with one).
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..', '..');
const fixture = join(here, 'fixture');
const config = join(ui, '.dependency-cruiser.cjs');
const rules = createRequire(import.meta.url)(config).forbidden.map((r) => r.name);

const files = (dir) =>
  readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)]));
const want = new Set();
for (const file of files(join(fixture, 'src'))) {
  const marker = /^\/\/ refused by (\S+)\n/.exec(readFileSync(file, 'utf8'));
  if (marker) want.add(`${relative(fixture, file)}: ${marker[1]}`);
}

const run = spawnSync(
  process.execPath,
  [join(ui, 'node_modules', 'dependency-cruiser', 'bin', 'dependency-cruise.mjs'), 'src', '--config', config, '--output-type', 'json'],
  { cwd: fixture, encoding: 'utf8', maxBuffer: 64 << 20 },
);
if (run.status === null || !run.stdout) {
  console.error(`the import checker did not run: ${run.error ?? run.stderr}`);
  process.exit(1);
}
const got = new Set(JSON.parse(run.stdout).summary.violations.map((v) => `${v.from}: ${v.rule.name}`));

const problems = [
  ...[...want].filter((w) => !got.has(w)).map((w) => `let through (the rule no longer matches): ${w}`),
  ...[...got].filter((g) => !want.has(g)).map((g) => `refused, though the fixture allows it: ${g}`),
  ...rules.filter((r) => ![...want].some((w) => w.endsWith(`: ${r}`))).map((r) => `no forbidden import in the fixture for ${r}`),
];
if (problems.length) {
  console.error(`The import rules' test (${relative(ui, here)}) failed:\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
console.log(`✔ each of the ${rules.length} import rules refuses its forbidden imports (${want.size}) and nothing else`);
