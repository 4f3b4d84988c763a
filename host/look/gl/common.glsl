// Shared by every look's shaders, after the #version line: GLSL ES 3.00 (GLES 3, WebGL2) or
// GLSL 3.30 (OpenGL 3.3 core), whose bodies are the same.
#ifdef GL_ES
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp usampler2D;
precision highp isampler2D;
#endif

// The VGA's frame: one texel a dot, its bytes B, G, R, 0 as the frame's 0x00RRGGBB words lie in
// memory.
uniform usampler2D frame;
// One texel a target pixel: the first dot, the next dot's weight of 256.
uniform isampler2D columns;
// Texel (0, row) and on: what each target row is made of (see host/look/shader_tables.h).
uniform isampler2D rows;
// In the framebuffer (rows bottom to top): the picture's left column and its top row.
uniform ivec2 picture_origin;

// The target pixel this fragment is, rows counted from the top.
ivec2 TargetPixel() {
  return ivec2(int(gl_FragCoord.x) - picture_origin.x, picture_origin.y - int(gl_FragCoord.y));
}

uvec3 Dot(int x, int line) {
  return texelFetch(frame, ivec2(x, line), 0).zyx;
}
