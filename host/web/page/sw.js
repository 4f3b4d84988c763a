// The page's service worker: keeps the page's own files of this build, so that a later visit
// starts from them at once, with or without a network. Each build's worker has its own version
// (a hash of the files, written in at build time), which the browser sees as a new worker: it
// fetches that build's files whole into a cache of its own, takes over, and drops the old one.
const kVersion = '@VERSION@';
const kCache = `ruvadoru-${kVersion}`;
const kFiles = ['./', 'index.html', 'ruvadoru.js', 'audio_worklet.js', 'ruvadoru_core.js',
                'ruvadoru_core.wasm', 'ruvadoru.webmanifest', 'icon-32.png', 'icon-256.png',
                'picture.js', 'picture_worker.js', 'picture_converter.js',
                'picture_converter.wasm'];
const kPaths = new Set(kFiles.map((file) => new URL(file, self.registration.scope).pathname));

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    // Past the browser's own cache, which may still hold the older build's files.
    await cache.addAll(kFiles.map((file) => new Request(file, {cache: 'no-cache'})));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('ruvadoru-') && name !== kCache) await caches.delete(name);
    }
  })());
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== location.origin ||
      !kPaths.has(url.pathname)) {
    return;  // linked pictures and songs, and everything else, as without the worker
  }
  event.respondWith((async () => {
    const kept = await (await caches.open(kCache)).match(url.pathname);
    return kept || fetch(event.request);
  })());
});
