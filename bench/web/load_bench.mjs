// What a visitor waits for and downloads: bytes on the wire for a first visit and for a repeat
// visit (the browser's cache and the service worker kept), and the times from the start of the
// page's load to the start button and, with ?autoplay, to the first picture, under Chromium's
// "Slow 3G" emulation (400 kbit/s down, 2 s round trips) and without it.
//   node bench/web/load_bench.mjs WEB_TREE [--site DIR] [--server FILE]
// --site and --server measure another page and server (an older build's, say) with the driver
// of WEB_TREE.
import {createRequire} from 'node:module';
import {join, resolve} from 'node:path';
import {parseArgs} from 'node:util';
import {pathToFileURL} from 'node:url';

const {values, positionals} = parseArgs({allowPositionals: true, options: {
  site: {type: 'string'}, server: {type: 'string'}}});
const webTree = resolve(positionals[0]);
const site = resolve(values.site || join(webTree, 'site'));
const serverFile = resolve(values.server || new URL('../../host/web/serve.mjs', import.meta.url)
                                                 .pathname);
const require = createRequire(join(webTree, 'test-node', 'package.json'));
const puppeteer = await import(pathToFileURL(require.resolve('puppeteer-core')).href);
const {serve} = await import(pathToFileURL(serverFile).href);

const server = await serve(site);
const address = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.default.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});

// The network of a page or of the service worker, throttled, its bytes counted.
async function watch(session, network, count) {
  await session.send('Network.enable');
  if (network) {
    const {download, upload, latency} = puppeteer.PredefinedNetworkConditions[network];
    await session.send('Network.emulateNetworkConditions', {
      offline: false, latency, downloadThroughput: download, uploadThroughput: upload});
  }
  session.on('Network.loadingFinished', (event) => count(event.encodedDataLength));
}

// One visit in the context: the bytes the network carried (the page's and its service
// worker's) and the time in ms that waitFor gives.
async function visit(context, network, query, waitFor) {
  let bytes = 0;
  const count = (n) => { bytes += n; };
  const workers = new Set();
  const onTarget = async (target) => {
    if (target.type() !== 'service_worker' || workers.has(target)) return;
    workers.add(target);
    await watch(await target.createCDPSession(), network, count);
  };
  context.on('targetcreated', onTarget);
  for (const target of context.targets()) await onTarget(target);
  const page = await context.newPage();
  await page.setViewport({width: 800, height: 600, deviceScaleFactor: 1});
  await watch(await page.createCDPSession(), network, count);
  await page.goto(address + query, {waitUntil: 'domcontentloaded'});
  const handle = await page.waitForFunction(waitFor, {timeout: 300000, polling: 'raf'});
  const ms = await handle.jsonValue();
  // The service worker's own fetches count too: let them end.
  await new Promise((done) => setTimeout(done, network ? 8000 : 500));
  await page.close();
  context.off('targetcreated', onTarget);
  return {bytes, ms};
}

const startButton = () => window.ruvadoru && window.ruvadoru.phase === 'waiting' &&
                          performance.now();
const firstPicture = () => window.ruvadoru && window.ruvadoru.firstPictureMs;
for (const network of [null, 'Slow 3G']) {
  // Each measure in a profile of its own, visited twice.
  const measures = {};
  for (const [query, waitFor] of [['', startButton], ['?autoplay', firstPicture]]) {
    const context = await browser.createBrowserContext();
    measures[query] = [await visit(context, network, query, waitFor),
                       await visit(context, network, query, waitFor)];
    await context.close();
  }
  const rows = ['first visit', 'repeat visit'].map((name, i) => {
    const [start, picture] = [measures[''][i], measures['?autoplay'][i]];
    return `${name}: ${(start.bytes / 1024).toFixed(0)} KiB on the wire, the start button at ` +
           `${(start.ms / 1000).toFixed(2)} s; with ?autoplay the first picture at ` +
           `${(picture.ms / 1000).toFixed(2)} s`;
  });
  console.log(`${network || 'no throttling'}:\n  ${rows.join('\n  ')}`);
}
await browser.close();
server.close();
