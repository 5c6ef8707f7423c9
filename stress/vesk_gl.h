#pragma once
// A thin object layer over OpenGL 3.3 core for the graphics stress worker: a program built
// from GLSL source, a vertex buffer, a vertex array, uniforms, the viewport, the draw call
// and the renderer string. Every call works on the context current on the calling thread;
// the objects are deleted with their owners. A failure to build throws.
#include <cstddef>
#include <string>

namespace vesk_gl {

class Program {
  public:
    // Compiles and links; throws with the compiler's or linker's log on failure.
    Program(const char* vertex_source, const char* fragment_source);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void use() const;
    // The location of an attribute or a uniform; -1 when the program has none of that name
    // (a uniform that the compiler removed, for one).
    int attribute(const char* name) const;
    int uniform(const char* name) const;
    // Sets a uniform of this program (made current first); a name without a location is
    // passed over.
    void set(const char* name, int v) const;
    void set(const char* name, float v) const;
    void set(const char* name, float x, float y) const;

  private:
    unsigned id_ = 0;
};

class VertexBuffer {
  public:
    // A static buffer holding `count` floats.
    VertexBuffer(const float* data, std::size_t count);
    ~VertexBuffer();
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;
    unsigned id() const { return id_; }

  private:
    unsigned id_ = 0;
};

class VertexArray {
  public:
    VertexArray();
    ~VertexArray();
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;

    // Feeds `buffer` to the attribute `location` as `size` floats per vertex, tightly packed.
    void attribute(int location, const VertexBuffer& buffer, int size);
    // Draws `count` vertices as a triangle strip.
    void draw_strip(int count) const;

  private:
    unsigned id_ = 0;
};

void viewport(int x, int y, int w, int h);
// GL_RENDERER, or "" when the context reports none.
std::string renderer();

}  // namespace vesk_gl

namespace gl = vesk_gl;
