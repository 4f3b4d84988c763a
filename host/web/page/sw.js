// The page's service worker: the page's own files, fetched from the network as usual and kept,
// so that a later visit without a network still plays. The network comes first, so that a new
// build is seen at once; the copy only when the network fails.
const kCache = 'ruvadoru';
const kFiles = ['./', 'index.html', 'ruvadoru.js', 'audio_worklet.js', 'ruvadoru_core.js',
                'ruvadoru_core.wasm', 'ruvadoru.webmanifest', 'icon-32.png', 'icon-256.png'];
const kPaths = new Set(kFiles.map((file) => new URL(file, self.registration.scope).pathname));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)));
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== location.origin ||
      !kPaths.has(url.pathname)) {
    return;  // linked pictures and songs, and everything else, as without the worker
  }
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(event.request);
      if (response.ok) await cache.put(url.pathname, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(url.pathname);
      if (kept) return kept;
      throw error;
    }
  })());
});
