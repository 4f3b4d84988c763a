// One triangle over the whole viewport; the fragment shaders find their pixel themselves.
void main() {
  gl_Position = vec4(float((gl_VertexID & 1) * 4) - 1.0, float((gl_VertexID & 2) * 2) - 1.0,
                     0.0, 1.0);
}
