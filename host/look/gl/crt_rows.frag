// The crt look's second pass (host/look/crt.cpp, DrawRow): each target row adds up the planes of
// the lines whose beams reach it, each with that beam's weight, in 16-bit fixed point as there,
// and encodes the sum with the display's transfer curve.
out vec4 color;

uniform usampler2D planes;    // target width x frame lines, from the first pass
uniform usampler2D to_level;  // 256 wide: a row's light (shifted) to its 8-bit level
uniform int encode_shift;

uint Level(uint sum) {
  uint i = sum >> uint(encode_shift);
  return texelFetch(to_level, ivec2(i & 255u, i >> 8u), 0).r;
}

void main() {
  ivec2 p = TargetPixel();
  ivec2 lines = texelFetch(rows, ivec2(0, p.y), 0).xy;  // the first, how many
  uvec3 sum = uvec3(0u);
  for (int k = 0; k < lines.y; ++k) {
    uvec2 weight = uvec2(texelFetch(rows, ivec2(1 + k, p.y), 0).xy);
    uvec3 line = texelFetch(planes, ivec2(p.x, lines.x + k), 0).xyz;
    sum += ((line >> 16u) * weight.x >> 16u) + ((line & 0xffffu) * weight.y >> 16u);
  }
  sum &= 0xffffu;
  color = vec4(float(Level(sum.r)), float(Level(sum.g)), float(Level(sum.b)), 255.0) / 255.0;
}
