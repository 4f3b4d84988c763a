// The page's picture through WebGL2: the wasm hands over the VGA's frame (the lines that changed)
// and the tables of the CPU pipeline for its size (MakeShaderTables), and the looks' shaders
// (host/look/gl, made into look_shaders.js at build time) draw it at the canvas's full size in
// device pixels, as the window does through OpenGL: the CPU's picture within 2 levels, with no
// look work on the CPU. Its canvas lies over the page's 2D one, which the CPU path draws. Where
// WebGL2 is missing, its shaders do not compile, the picture is beyond its limits or the context
// is lost, it hides and the page goes on with the CPU path; a restored context takes over again.
//
// ?gpu=auto (the default) takes WebGL2 when its renderer is a GPU's, not a software rasteriser,
// as the window does; ?gpu=on takes it whatever the renderer; ?gpu=off never.
import {kCommon, kCrtPlanesFrag, kCrtRowsFrag, kQuadVert, kScaledFrag} from './look_shaders.js';

// The shaders' language: GLSL ES 3.00, whose bodies the window's OpenGL 3.3 shares.
const kVersionLine = '#version 300 es\n';
// The textures, each in the unit of its index, by the names of the shaders' samplers.
const kSamplers = ['frame', 'columns', 'rows', 'to_linear', 'to_level', 'planes'];
const [kFrame, kColumns, kRows, kToLinear, kToLevel, kPlanes] = kSamplers.keys();
const kLevelTableWidth = 256;

// `under` is the 2D canvas; isSoftware(renderer) tells a software rasteriser; changed() is
// called whenever the path changes (after the call that changed it), so that the page sends its
// view anew. The view's `state` is for the page's state: {mode, on, renderer, why, losses,
// frames, look}, and read() there the canvas's pixels.
export function openGpu(mode, under, isSoftware, changed) {
  return new GpuView(['on', 'off'].includes(mode) ? mode : 'auto', under, isSoftware, changed);
}

function rendererOf(gl) {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
}

// WebGL2's renderer, for a core in a worker to judge before the page opens its view; null
// without WebGL2 or with ?gpu=off.
export function webglRenderer(mode) {
  if (mode === 'off') return null;
  const gl = document.createElement('canvas').getContext('webgl2');
  if (!gl) return null;
  const renderer = rendererOf(gl);
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return renderer;
}

class GpuView {
  constructor(mode, under, isSoftware, changed) {
    this.state = {mode, on: false, renderer: null, why: null, losses: 0, frames: 0, look: null};
    Object.defineProperty(this.state, 'read', {value: () => this.read()});
    this.changed = changed;
    this.gl = null;
    this.tables = null;  // the last tables, and where the last frame's picture went
    this.picture = null;
    if (mode === 'off') {
      this.state.why = 'the picture on the CPU (?gpu=off)';
      return;
    }
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2', {alpha: false, antialias: false, depth: false,
                                            stencil: false, preserveDrawingBuffer: false});
    if (!gl) {
      this.state.why = 'the picture on the CPU: no WebGL2';
      return;
    }
    const renderer = rendererOf(gl);
    this.state.renderer = renderer;
    if (mode === 'auto' && isSoftware(renderer)) {
      this.state.why = `the picture on the CPU: WebGL's renderer ${renderer} is software`;
      gl.getExtension('WEBGL_lose_context')?.loseContext();  // its memory back at once
      return;
    }
    this.canvas = canvas;
    this.gl = gl;
    if (!this.init()) return;
    canvas.id = 'screen-gl';
    canvas.setAttribute('aria-hidden', 'true');  // the 2D canvas below says what it shows
    canvas.hidden = true;  // until it has drawn a frame
    canvas.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();  // so that the browser may restore it
      this.state.losses++;
      this.fallBack('the picture on the CPU: WebGL\'s context was lost');
    });
    canvas.addEventListener('webglcontextrestored', () => {
      if (!this.init()) return;
      this.state.on = true;
      this.state.why = null;
      this.tell();
    });
    under.after(canvas);
    this.state.on = true;
  }

  get active() {
    return this.state.on;
  }

  // The programs and textures, made anew for every context.
  init() {
    const {gl} = this;
    const link = (fragment) => {
      const program = gl.createProgram();
      const shaders = [[gl.VERTEX_SHADER, kQuadVert], [gl.FRAGMENT_SHADER, kCommon + fragment]]
          .map(([type, source]) => {
            const shader = gl.createShader(type);
            gl.shaderSource(shader, kVersionLine + source);
            gl.compileShader(shader);
            gl.attachShader(program, shader);
            return shader;
          });
      gl.linkProgram(program);
      const linked = gl.getProgramParameter(program, gl.LINK_STATUS);
      const log = linked ? '' : shaders.map((shader) => gl.getShaderInfoLog(shader)).join('') ||
                                gl.getProgramInfoLog(program);
      for (const shader of shaders) gl.deleteShader(shader);  // kept while attached
      if (!linked) {
        gl.deleteProgram(program);
        throw new Error(`the shaders do not compile: ${log}`);
      }
      gl.useProgram(program);
      kSamplers.forEach((name, unit) => gl.uniform1i(gl.getUniformLocation(program, name), unit));
      return program;
    };
    try {
      this.scaled = link(kScaledFrag);
      this.crtPlanes = link(kCrtPlanesFrag);
      this.crtRows = link(kCrtRowsFrag);
    } catch (error) {
      this.fallBack(gl.isContextLost() ? 'the picture on the CPU: WebGL\'s context was lost' :
                                         `the picture on the CPU: ${error.message}`);
      return false;
    }
    this.textures = kSamplers.map((_, unit) => {
      const texture = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, texture);
      // Every texture is read texel by texel (integer ones must not be filtered).
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      return texture;
    });
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.bindVertexArray(gl.createVertexArray());
    this.planesFramebuffer = gl.createFramebuffer();
    this.tables = null;
    return true;
  }

  // To the CPU path, for good unless a lost context comes back.
  fallBack(why) {
    this.state.on = false;
    this.state.why = why;
    if (this.canvas) this.canvas.hidden = true;
    this.tell();
  }

  // After the wasm's call that brought the change has returned: the page's answer calls it again.
  tell() {
    queueMicrotask(this.changed);
  }

  image(unit, format, width, height, layout, type, data) {
    const {gl} = this;
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[unit]);
    gl.texImage2D(gl.TEXTURE_2D, 0, format, width, height, 0, layout, type, data);
  }

  // The wasm's onLookTables.
  setTables(t) {
    if (!this.active) return;
    const {gl} = this;
    const most = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    if (Math.max(t.width, t.height, t.frameWidth, t.frameHeight) > most) {
      this.fallBack(`the picture on the CPU: ${t.width}x${t.height} is beyond WebGL's ${most}`);
      return;
    }
    this.tables = t;
    this.state.look = t.look;
    this.image(kFrame, gl.RGBA8UI, t.frameWidth, t.frameHeight, gl.RGBA_INTEGER, gl.UNSIGNED_BYTE,
               null);
    this.image(kColumns, gl.RG32I, t.width, 1, gl.RG_INTEGER, gl.INT, t.columns);
    this.image(kRows, gl.RG32I, t.rowTexels, t.height, gl.RG_INTEGER, gl.INT, t.rows);
    if (t.look !== 'crt') return;
    this.image(kToLinear, gl.R32F, 256, 1, gl.RED, gl.FLOAT, t.toLinear);
    this.image(kToLevel, gl.R8UI, kLevelTableWidth, t.toLevel.length / kLevelTableWidth,
               gl.RED_INTEGER, gl.UNSIGNED_BYTE, t.toLevel);
    this.image(kPlanes, gl.RGBA32UI, t.width, t.frameHeight, gl.RGBA_INTEGER, gl.UNSIGNED_INT,
               null);
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.planesFramebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D,
                            this.textures[kPlanes], 0);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    const planes = this.crtPlanes;
    gl.useProgram(planes);
    gl.uniform1i(gl.getUniformLocation(planes, 'width'), t.width);
    gl.uniform1i(gl.getUniformLocation(planes, 'glow_step'), t.glowStep);
    for (const [name, value] of [['stripe_own', t.stripeOwn], ['stripe_other', t.stripeOther],
                                 ['narrow_share', t.narrowShare], ['beam_share', t.beamShare],
                                 ['glow_share', t.glowShare], ['linear_one', t.linearOne]]) {
      gl.uniform1f(gl.getUniformLocation(planes, name), value);
    }
    gl.useProgram(this.crtRows);
    gl.uniform1i(gl.getUniformLocation(this.crtRows, 'encode_shift'), t.encodeShift);
  }

  // The wasm's onVgaFrame, with the module's memory: its changed lines go up and the look is
  // drawn. Whether it was.
  frame(heap, address, width, height, viewWidth, viewHeight, x, y, pictureWidth, pictureHeight,
        bands, bandCount) {
    const t = this.tables;
    const {gl, canvas} = this;
    if (!this.active || gl.isContextLost() || !t || t.frameWidth !== width ||
        t.frameHeight !== height) {
      return false;
    }
    if (canvas.width !== viewWidth || canvas.height !== viewHeight) {
      canvas.width = viewWidth;
      canvas.height = viewHeight;
    }
    const pixels = new Uint8Array(heap.buffer, address, width * height * 4);
    const runs = new Int32Array(heap.buffer, bands, 2 * bandCount);
    gl.activeTexture(gl.TEXTURE0 + kFrame);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[kFrame]);
    for (let i = 0; i < runs.length; i += 2) {
      const [first, count] = [runs[i], runs[i + 1]];
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first, width, count, gl.RGBA_INTEGER,
                       gl.UNSIGNED_BYTE, pixels.subarray(first * width * 4,
                                                         (first + count) * width * 4));
    }
    this.picture = {x, y, width: pictureWidth, height: pictureHeight};
    this.draw();
    canvas.hidden = false;
    this.state.frames++;
    return true;
  }

  draw() {
    const {gl, canvas, picture: p, tables: t} = this;
    const crt = t.look === 'crt';
    if (crt) {
      gl.bindFramebuffer(gl.FRAMEBUFFER, this.planesFramebuffer);
      gl.viewport(0, 0, p.width, t.frameHeight);
      gl.useProgram(this.crtPlanes);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const program = crt ? this.crtRows : this.scaled;
    gl.useProgram(program);
    // Rows count upwards in the framebuffer.
    gl.uniform2i(gl.getUniformLocation(program, 'picture_origin'), p.x, canvas.height - 1 - p.y);
    gl.viewport(p.x, canvas.height - p.y - p.height, p.width, p.height);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  // The canvas's picture as RGBA bytes, top row first, drawn again from what it holds (the
  // browser keeps no drawn picture for reading); null before the first frame.
  read() {
    if (!this.active || !this.picture) return null;
    const {gl, canvas: {width, height}} = this;
    this.draw();
    const bottomUp = new Uint8Array(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, bottomUp);
    const rgba = new Uint8Array(bottomUp.length);
    for (let y = 0; y < height; y++) {
      rgba.set(bottomUp.subarray((height - 1 - y) * width * 4, (height - y) * width * 4),
               y * width * 4);
    }
    return {width, height, rgba};
  }
}
