/*
 * Turns GLSL source and float arrays into OpenGL objects whose lifetime follows their C++ owners.
 * A program is built from two compiled shaders, a vertex array ties one of its attribute locations
 * to a buffer, and drawing then runs with whatever program is in use. The calls share the
 * context's bindings, so the binding order inside the methods matters, and a context must be
 * current from construction through destruction. Build errors surface as runtime_error carrying
 * the driver's log.
 */
#include "stress/vesk_gl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vesk_gl {

namespace {

std::string shader_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one zeroed char is allocated, so a driver that reports a log length of 0 still
    // leaves a terminated empty string to read.
    std::vector<char> text(static_cast<std::size_t>(std::max(length, 1)));
    glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
    return std::string(text.data());
}

GLuint compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    if (!s) throw std::runtime_error("could not create a shader");
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::string log = shader_log(s);
        glDeleteShader(s);
        throw std::runtime_error(std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                                 " shader: " + log);
    }
    return s;
}

}  // namespace

Program::Program(const char* vertex_source, const char* fragment_source) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_source);
    GLuint fs = 0;
    try {
        fs = compile(GL_FRAGMENT_SHADER, fragment_source);
    } catch (...) {
        // A constructor that throws never runs its destructor, so the finished vertex shader has
        // to be released here.
        glDeleteShader(vs);
        throw;
    }
    id_ = glCreateProgram();
    glAttachShader(id_, vs);
    glAttachShader(id_, fs);
    glLinkProgram(id_);
    // Deleting an attached shader only marks it; OpenGL frees it once the program it is attached
    // to goes away, so the program keeps working.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(id_, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> text(static_cast<std::size_t>(std::max(length, 1)));
        glGetProgramInfoLog(id_, static_cast<GLsizei>(text.size()), nullptr, text.data());
        // The log has been copied by now, so the failed program can go before the throw; ~Program
        // will not run for it.
        glDeleteProgram(id_);
        id_ = 0;
        throw std::runtime_error("shader program: " + std::string(text.data()));
    }
}

Program::~Program() {
    if (id_) glDeleteProgram(id_);
}

void Program::use() const {
    glUseProgram(id_);
}

int Program::attribute(const char* name) const {
    return glGetAttribLocation(id_, name);
}

int Program::uniform(const char* name) const {
    return glGetUniformLocation(id_, name);
}

void Program::set(const char* name, int v) const {
    use();
    if (int at = uniform(name); at >= 0) glUniform1i(at, v);
}

void Program::set(const char* name, float v) const {
    use();
    if (int at = uniform(name); at >= 0) glUniform1f(at, v);
}

void Program::set(const char* name, float x, float y) const {
    use();
    if (int at = uniform(name); at >= 0) glUniform2f(at, x, y);
}

VertexBuffer::VertexBuffer(const float* data, std::size_t count) {
    glGenBuffers(1, &id_);
    if (!id_) throw std::runtime_error("could not create a vertex buffer");
    glBindBuffer(GL_ARRAY_BUFFER, id_);
    // OpenGL takes the size in bytes: 8 floats become 32.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(float)), data, GL_STATIC_DRAW);
}

VertexBuffer::~VertexBuffer() {
    if (id_) glDeleteBuffers(1, &id_);
}

VertexArray::VertexArray() {
    glGenVertexArrays(1, &id_);
    if (!id_) throw std::runtime_error("could not create a vertex array");
}

VertexArray::~VertexArray() {
    if (id_) glDeleteVertexArrays(1, &id_);
}

void VertexArray::attribute(int location, const VertexBuffer& buffer, int size) {
    // Catches the -1 that an attribute lookup gives for an unknown name, before the cast would
    // turn it into a huge index.
    if (location < 0) throw std::runtime_error("the program has no such attribute");
    glBindVertexArray(id_);
    // glVertexAttribPointer records the buffer bound at that moment, so this bind must come first.
    // Stride 0 means the values are tightly packed.
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id());
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), size, GL_FLOAT, GL_FALSE, 0, nullptr);
}

void VertexArray::draw_strip(int count) const {
    glBindVertexArray(id_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
}

void viewport(int x, int y, int w, int h) {
    glViewport(x, y, w, h);
}

std::string renderer() {
    const GLubyte* r = glGetString(GL_RENDERER);
    return r ? std::string(reinterpret_cast<const char*>(r)) : std::string();
}

}  // namespace vesk_gl
