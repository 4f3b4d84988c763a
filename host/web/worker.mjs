// Writes the service worker with its build's version: a hash of the files it keeps.
//   node host/web/worker.mjs TEMPLATE OUTPUT FILE...
import {createHash} from 'node:crypto';
import {readFileSync, renameSync, writeFileSync} from 'node:fs';

const [template, output, ...files] = process.argv.slice(2);
const hash = createHash('sha256');
for (const file of files) hash.update(readFileSync(file));
const version = hash.digest('hex').slice(0, 16);
writeFileSync(output + '.part', readFileSync(template, 'utf8').replace('@VERSION@', version));
renameSync(output + '.part', output);
