// The page's service worker: keeps the page's own files of this build, so that a later visit
// starts from them at once, with or without a network. Each build's worker has its own version
// (a hash of the files, written in at build time), which the browser sees as a new worker: it
// fetches that build's files whole into a cache of its own, takes over, and drops the old one.
// What it serves comes with the headers that isolate the page (its own files only, and linked
// ones by CORS), so that a visit after the first has shared memory and the core in a worker on
// any static host.
const kVersion = '@VERSION@';
const kCache = `ruvadoru-${kVersion}`;
const kFiles = ['./', 'index.html', 'ruvadoru.js', 'gl.js', 'look_shaders.js', 'audio_worklet.js',
                'ruvadoru_core.js', 'ruvadoru_core.wasm', 'core_client.js', 'core_memory.js',
                'core_worker.js', 'ruvadoru_core_worker.js', 'ruvadoru_core_worker.wasm',
                'ruvadoru.webmanifest', 'icon-32.png', 'icon-256.png'];
// The picture converter, which the page fetches only when a PNG or a JPEG comes: kept then, so
// that a first visit loads none of it and a later one converts without a network too.
const kLater = ['picture.js', 'picture_worker.js', 'picture_converter.js',
                'picture_converter.wasm'];
const pathOf = (file) => new URL(file, self.registration.scope).pathname;
const kPaths = new Set(kFiles.map(pathOf));
const kLaterPaths = new Set(kLater.map(pathOf));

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
    // The open page too, so that the converter it fetches on this first visit is kept.
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  const later = kLaterPaths.has(url.pathname);
  if (event.request.method !== 'GET' || url.origin !== location.origin ||
      !(kPaths.has(url.pathname) || later)) {
    return;  // linked pictures and songs, and everything else, as without the worker
  }
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    const kept = await cache.match(url.pathname);
    const response = kept || await fetch(event.request);
    if (!kept && later && response.ok) {
      event.waitUntil(cache.put(url.pathname, response.clone()));
    }
    const headers = new Headers(response.headers);
    headers.set('Cross-Origin-Opener-Policy', 'same-origin');
    headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
    return new Response(response.body, {status: response.status,
                                        statusText: response.statusText, headers});
  })());
});
