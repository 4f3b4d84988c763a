// Writes each file's brotli and gzip twins beside it (FILE.br, FILE.gz) at the strongest levels,
// for servers that send a precompressed file to a browser that takes it.
//   node host/web/compress.mjs FILE...
import {readFileSync, renameSync, writeFileSync} from 'node:fs';
import {brotliCompressSync, constants, gzipSync} from 'node:zlib';

for (const file of process.argv.slice(2)) {
  const bytes = readFileSync(file);
  const twins = {
    '.br': brotliCompressSync(bytes, {params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    }}),
    '.gz': gzipSync(bytes, {level: 9}),
  };
  for (const [suffix, packed] of Object.entries(twins)) {
    // Whole or not at all: a server may be reading the folder meanwhile.
    writeFileSync(file + suffix + '.part', packed);
    renameSync(file + suffix + '.part', file + suffix);
  }
}
