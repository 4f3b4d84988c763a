// PNG and JPEG pictures as the intro's PCX picture, converted as ruvadoru-picture converts them,
// in a worker (picture_worker.js) that the page starts only when such a picture comes.

let working = null;  // the conversion under way: {worker, done}

// {pcx, said} for the picture's bytes (given up to the worker), {error} when it cannot be the
// intro's picture, or null when a later picture took its place. `name` is the file's name as
// the converter's words show it.
export function convertPicture(name, bytes) {
  if (working) working.done(null);  // the later picture wins
  return new Promise((resolve) => {
    let worker;
    try {
      worker = new Worker(new URL('picture_worker.js', import.meta.url), {type: 'module'});
    } catch (error) {  // a browser without module workers
      resolve({error: `${name}: this browser cannot run the converter (${error.message})`});
      return;
    }
    const done = (result) => {
      worker.terminate();
      if (working && working.worker === worker) working = null;
      resolve(result);
    };
    working = {worker, done};
    worker.onmessage = ({data}) => done(data);
    // A worker that cannot start or that dies (out of memory) says so here.
    worker.onerror = (event) => {
      event.preventDefault();
      done({error: `${name}: the converter stopped (${event.message || 'it could not start'})`});
    };
    worker.postMessage({name, bytes}, [bytes.buffer]);
  });
}
