// The sharp and smooth looks (host/look/scaled.cpp): a line scaled across, mixing the two dots
// at a pixel across their edge, then two such lines mixed down, in 8-bit integers as there.
out vec4 color;

uvec3 Mix(uvec3 a, uvec3 b, int weight) {
  return (a * uint(256 - weight) + b * uint(weight)) >> 8u;
}

uvec3 Line(int line, ivec2 column) {
  uvec3 a = Dot(column.x, line);
  return column.y == 0 ? a : Mix(a, Dot(column.x + 1, line), column.y);
}

void main() {
  ivec2 p = TargetPixel();
  ivec2 column = texelFetch(columns, ivec2(p.x, 0), 0).xy;
  ivec2 row = texelFetch(rows, ivec2(0, p.y), 0).xy;
  uvec3 c = Line(row.x, column);
  if (row.y != 0) c = Mix(c, Line(row.x + 1, column), row.y);
  color = vec4(vec3(c) / 255.0, 1.0);
}
