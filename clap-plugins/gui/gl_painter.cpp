// Draws the toolkit's triangle lists with one shader, one vertex array and
// one streaming vertex/index buffer pair. Entry points beyond OpenGL 1.1 are
// looked up through GLX, so nothing depends on how libGL exports them.
#include "gl_painter.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>

namespace quelvor::gui {

namespace {

struct GlFunctions {
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLGETATTRIBLOCATIONPROC GetAttribLocation;
    PFNGLUNIFORM1IPROC Uniform1i;
    PFNGLUNIFORMMATRIX4FVPROC UniformMatrix4fv;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLBUFFERDATAPROC BufferData;
    PFNGLDELETEBUFFERSPROC DeleteBuffers;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
    PFNGLDRAWELEMENTSBASEVERTEXPROC DrawElementsBaseVertex;
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    PFNGLBLENDEQUATIONPROC BlendEquation;
    PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate;
};

template <class F>
bool load(F& f, const char* name) {
    f = reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    return f != nullptr;
}

bool load_functions(GlFunctions& gl) {
    bool ok = true;
#define Q_GL(name) ok = load(gl.name, "gl" #name) && ok
    Q_GL(CreateShader); Q_GL(ShaderSource); Q_GL(CompileShader); Q_GL(GetShaderiv); Q_GL(GetShaderInfoLog);
    Q_GL(DeleteShader); Q_GL(CreateProgram); Q_GL(AttachShader); Q_GL(LinkProgram); Q_GL(GetProgramiv);
    Q_GL(GetProgramInfoLog); Q_GL(DeleteProgram); Q_GL(UseProgram); Q_GL(GetUniformLocation);
    Q_GL(GetAttribLocation); Q_GL(Uniform1i); Q_GL(UniformMatrix4fv); Q_GL(GenVertexArrays);
    Q_GL(BindVertexArray); Q_GL(DeleteVertexArrays); Q_GL(GenBuffers); Q_GL(BindBuffer); Q_GL(BufferData);
    Q_GL(DeleteBuffers); Q_GL(EnableVertexAttribArray); Q_GL(VertexAttribPointer); Q_GL(DrawElementsBaseVertex);
    Q_GL(ActiveTexture); Q_GL(BlendEquation); Q_GL(BlendFuncSeparate);
#undef Q_GL
    return ok;
}

constexpr const char* k_vertex_shader = R"(#version 330 core
uniform mat4 projection;
layout (location = 0) in vec2 in_pos;
layout (location = 1) in vec2 in_uv;
layout (location = 2) in vec4 in_color;
out vec2 uv;
out vec4 color;
void main() {
    uv = in_uv;
    color = in_color;
    gl_Position = projection * vec4(in_pos, 0.0, 1.0);
}
)";

// Vertex colours and textures are both premultiplied, so their product is too.
constexpr const char* k_fragment_shader = R"(#version 330 core
uniform sampler2D tex;
in vec2 uv;
in vec4 color;
layout (location = 0) out vec4 out_color;
void main() {
    out_color = color * texture(tex, uv);
}
)";

}  // namespace

struct GlPainter {
    GlFunctions gl{};
    GLuint program = 0;
    GLint projection = -1;
    GLint sampler = -1;
    GLuint vao = 0, vbo = 0, ebo = 0;
    std::unordered_map<wx::TextureId, GLuint> textures;
};

namespace {

GLuint compile(GlFunctions& gl, GLenum kind, const char* source, std::string& error) {
    GLuint s = gl.CreateShader(kind);
    gl.ShaderSource(s, 1, &source, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return s;
    char log[512] = {};
    gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader: ") + log;
    gl.DeleteShader(s);
    return 0;
}

}  // namespace

GlPainter* create_gl_painter(std::string& error) {
    auto p = std::make_unique<GlPainter>();
    GlFunctions& gl = p->gl;
    if (!load_functions(gl)) {
        error = "OpenGL 3.3 entry points missing";
        return nullptr;
    }
    GLuint vs = compile(gl, GL_VERTEX_SHADER, k_vertex_shader, error);
    if (vs == 0) return nullptr;
    GLuint fs = compile(gl, GL_FRAGMENT_SHADER, k_fragment_shader, error);
    if (fs == 0) {
        gl.DeleteShader(vs);
        return nullptr;
    }
    p->program = gl.CreateProgram();
    gl.AttachShader(p->program, vs);
    gl.AttachShader(p->program, fs);
    gl.LinkProgram(p->program);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint linked = 0;
    gl.GetProgramiv(p->program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[512] = {};
        gl.GetProgramInfoLog(p->program, sizeof log, nullptr, log);
        error = std::string("shader link: ") + log;
        gl.DeleteProgram(p->program);
        return nullptr;
    }
    p->projection = gl.GetUniformLocation(p->program, "projection");
    p->sampler = gl.GetUniformLocation(p->program, "tex");

    gl.GenVertexArrays(1, &p->vao);
    gl.GenBuffers(1, &p->vbo);
    gl.GenBuffers(1, &p->ebo);
    gl.BindVertexArray(p->vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, p->vbo);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, p->ebo);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.EnableVertexAttribArray(2);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(wx::Vertex),
                           reinterpret_cast<const void*>(offsetof(wx::Vertex, pos)));
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(wx::Vertex),
                           reinterpret_cast<const void*>(offsetof(wx::Vertex, uv)));
    gl.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(wx::Vertex),
                           reinterpret_cast<const void*>(offsetof(wx::Vertex, color)));
    gl.BindVertexArray(0);
    return p.release();
}

void destroy_gl_painter(GlPainter* p) {
    if (p == nullptr) return;
    GlFunctions& gl = p->gl;
    if (p->vbo != 0) gl.DeleteBuffers(1, &p->vbo);
    if (p->ebo != 0) gl.DeleteBuffers(1, &p->ebo);
    if (p->vao != 0) gl.DeleteVertexArrays(1, &p->vao);
    if (p->program != 0) gl.DeleteProgram(p->program);
    for (auto& [id, t] : p->textures) glDeleteTextures(1, &t);
    delete p;
}

void upload_textures(GlPainter& p, const std::vector<wx::TextureImage>& set) {
    for (const auto& img : set) {
        if (img.width <= 0 || img.height <= 0 || !img.rgba ||
            img.rgba->size() < static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4)
            continue;
        GLuint& t = p.textures[img.id];
        if (t == 0) glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        const GLint filter = img.linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.rgba->data());
    }
}

void free_textures(GlPainter& p, const std::vector<wx::TextureId>& ids) {
    for (wx::TextureId id : ids) {
        auto it = p.textures.find(id);
        if (it == p.textures.end()) continue;
        glDeleteTextures(1, &it->second);
        p.textures.erase(it);
    }
}

std::size_t texture_count(const GlPainter& p) { return p.textures.size(); }

void paint_draw_data(GlPainter& p, const wx::DrawData& data, int width, int height, Rgba8 bg) {
    GlFunctions& gl = p.gl;
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    // A translucent background still clears to an opaque colour of its stored channels.
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (data.lists.empty() || width <= 0 || height <= 0) return;
    const float ppp = data.pixels_per_point > 0.0f ? data.pixels_per_point : 1.0f;

    glEnable(GL_BLEND);
    gl.BlendEquation(GL_FUNC_ADD);
    gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);

    // Logical pixels to clip space, y down.
    const float r = width / ppp, b = height / ppp;
    const float ortho[4][4] = {
        {2.0f / r, 0.0f, 0.0f, 0.0f},
        {0.0f, -2.0f / b, 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {-1.0f, 1.0f, 0.0f, 1.0f},
    };
    gl.UseProgram(p.program);
    gl.Uniform1i(p.sampler, 0);
    gl.UniformMatrix4fv(p.projection, 1, GL_FALSE, &ortho[0][0]);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindVertexArray(p.vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, p.vbo);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.ebo);

    wx::TextureId bound = 0;
    for (const wx::DrawList& list : data.lists) {
        if (list.vertices.empty() || list.indices.empty()) continue;
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size_bytes()), list.vertices.data(),
                      GL_STREAM_DRAW);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.indices.size_bytes()),
                      list.indices.data(), GL_STREAM_DRAW);
        for (const wx::DrawCommand& cmd : list.commands) {
            const float x0 = std::max(cmd.clip.min.x * ppp, 0.0f), y0 = std::max(cmd.clip.min.y * ppp, 0.0f);
            const float x1 = std::min(cmd.clip.max.x * ppp, float(width));
            const float y1 = std::min(cmd.clip.max.y * ppp, float(height));
            if (x1 <= x0 || y1 <= y0 || cmd.index_count == 0) continue;
            if (std::size_t(cmd.index_offset) + cmd.index_count > list.indices.size()) continue;
            const GLint sx = static_cast<GLint>(x0), sy = static_cast<GLint>(y0);
            glScissor(sx, height - static_cast<GLint>(std::ceil(y1)), static_cast<GLint>(std::ceil(x1)) - sx,
                      static_cast<GLint>(std::ceil(y1)) - sy);
            if (cmd.texture != bound || bound == 0) {
                auto it = p.textures.find(cmd.texture);
                glBindTexture(GL_TEXTURE_2D, it == p.textures.end() ? 0 : it->second);
                bound = cmd.texture;
            }
            gl.DrawElementsBaseVertex(
                GL_TRIANGLES, static_cast<GLsizei>(cmd.index_count), GL_UNSIGNED_SHORT,
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(cmd.index_offset) * sizeof(std::uint16_t)),
                static_cast<GLint>(cmd.vertex_offset));
        }
    }
    gl.BindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace quelvor::gui
