// The crt look's first pass (host/look/crt.cpp, PrepareLine): each frame line at the target's
// width as its two planes, the light in the narrow beam and in the wide one for each gun, 16 bits
// each (narrow in the high half). Drawn into a target-width x frame-lines texture.
out uvec4 planes;

uniform sampler2D to_linear;  // 256 x 1: a dot's 8-bit level to its light
uniform int width;            // the target's
uniform int glow_step;
uniform float stripe_own, stripe_other, narrow_share, beam_share, glow_share, linear_one;

vec3 DotLight(int x, int line) {
  uvec3 d = Dot(x, line);
  return vec3(texelFetch(to_linear, ivec2(d.r, 0), 0).r, texelFetch(to_linear, ivec2(d.g, 0), 0).r,
              texelFetch(to_linear, ivec2(d.b, 0), 0).r);
}

// A target pixel's light by area, the row's ends repeated beyond it.
vec3 Light(int x, int line) {
  ivec2 column = texelFetch(columns, ivec2(clamp(x, 0, width - 1), 0), 0).xy;
  vec3 a = DotLight(column.x, line);
  vec3 b = column.y > 0 ? DotLight(column.x + 1, line) : a;
  return a + float(column.y) / 256.0 * (b - a);
}

void main() {
  int x = int(gl_FragCoord.x), line = int(gl_FragCoord.y);
  vec3 l = Light(x, line), dark = 1.0 - l;
  // The glow: a wide blur of the light, five taps a step apart.
  vec3 glow = (Light(x - 2 * glow_step, line) + Light(x + 2 * glow_step, line)) * 0.1 +
              (Light(x - glow_step, line) + Light(x + glow_step, line)) * 0.2 + l * 0.4;
  int own = x % 3;
  vec3 stripes = vec3(own == 0 ? stripe_own : stripe_other, own == 1 ? stripe_own : stripe_other,
                      own == 2 ? stripe_own : stripe_other);
  vec3 beam = beam_share * l * (1.0 + dark * stripes);
  vec3 narrow_part = dark * narrow_share;
  uvec3 narrow = uvec3(beam * narrow_part * linear_one + 0.5) & 0xffffu;
  uvec3 wide = uvec3((beam * (1.0 - narrow_part) + glow_share * glow) * linear_one + 0.5) & 0xffffu;
  planes = uvec4(narrow << 16u | wide, 0u);
}
