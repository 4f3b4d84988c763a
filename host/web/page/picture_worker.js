// The picture converter's worker: one PNG or JPEG in, the intro's PCX picture out, converted as
// ruvadoru-picture converts it. A worker of its own for each picture, so that the page goes on
// while it works and the memory a large picture took goes with the worker.
import createPictureConverter from './picture_converter.js';

onmessage = async ({data: {name, bytes}}) => {
  try {
    const converter = await createPictureConverter({print: () => {}, printErr: () => {}});
    converter.FS.writeFile(name, bytes);
    const made = converter.ccall('ruvadoru_convert_picture', 'number', ['string', 'string'],
                                 [name, 'RUVADORU.PCX']);
    const said = converter.UTF8ToString(converter._ruvadoru_picture_said());
    if (made) {
      const pcx = converter.FS.readFile('RUVADORU.PCX');
      postMessage({pcx, said}, [pcx.buffer]);
    } else {
      postMessage({error: said});
    }
  } catch (error) {
    postMessage({error: `${name}: the converter stopped (${error.message})`});
  }
};
