// Draws the toolkit's triangle lists with one shader, one vertex array and
// one streaming vertex/index buffer pair. Entry points beyond OpenGL 1.1 are
// looked up through GLX (WGL on Windows), so nothing depends on how the GL
// library exports them.
#include "gl_painter.h"

#include "damage.h"

#if defined(_WIN32)
#include <windows.h>  // before gl.h, which needs its calling conventions
#include <GL/gl.h>
#include <GL/glext.h>
#else
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer;
    // Debug groups (OpenGL 4.3 or KHR_debug), null where the context has none.
    PFNGLPUSHDEBUGGROUPPROC PushDebugGroup;
    PFNGLPOPDEBUGGROUPPROC PopDebugGroup;
};

template <class F>
bool load(F& f, const char* name) {
#if defined(_WIN32)
    // Some drivers answer a failed lookup with a small number instead of null.
    const auto p = reinterpret_cast<std::intptr_t>(wglGetProcAddress(name));
    f = p >= -1 && p <= 3 ? nullptr : reinterpret_cast<F>(p);
#else
    f = reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
#endif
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
    Q_GL(ActiveTexture); Q_GL(BlendEquation); Q_GL(BlendFuncSeparate); Q_GL(GenFramebuffers);
    Q_GL(BindFramebuffer); Q_GL(FramebufferTexture2D); Q_GL(CheckFramebufferStatus); Q_GL(DeleteFramebuffers);
    Q_GL(BlitFramebuffer);
#undef Q_GL
    return ok;
}

// GLX hands out an address for any name, so the context's own version and
// extension list say whether debug groups exist.
bool has_debug_groups() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 4 || (major == 4 && minor >= 3)) return true;
    PFNGLGETSTRINGIPROC get_string = nullptr;
    if (!load(get_string, "glGetStringi")) return false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* name = reinterpret_cast<const char*>(get_string(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name != nullptr && std::strcmp(name, "GL_KHR_debug") == 0) return true;
    }
    return false;
}

void load_debug_groups(GlFunctions& gl) {
    if (has_debug_groups() && load(gl.PushDebugGroup, "glPushDebugGroup") && load(gl.PopDebugGroup, "glPopDebugGroup"))
        return;
    gl.PushDebugGroup = nullptr;
    gl.PopDebugGroup = nullptr;
}

// What a frame's GL work is grouped under in debuggers and GL debug logs.
constexpr const char* k_frame_label = "quelvor-panel";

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

// Solid shapes sample the atlas's white texel, where the texture reads exactly
// one: the vertex colour alone gives the same pixels for far less work on a
// software renderer.
constexpr const char* k_plain_fragment_shader = R"(#version 330 core
in vec2 uv;
in vec4 color;
layout (location = 0) out vec4 out_color;
void main() {
    out_color = color;
}
)";

}  // namespace

struct GlPainter {
    GlFunctions gl{};
    GLuint program = 0;
    GLint projection = -1;
    GLint sampler = -1;
    GLuint plain_program = 0;  // vertex colour only, for triangles on the white texel
    GLint plain_projection = -1;
    bool plain_fills = true;
    // A coordinate known to sample white, opaque texels of the atlas (the one
    // every solid shape carries), and the atlas upload it was found in.
    wx::Vec2 white_uv{-1.0f, -1.0f};
    std::uint64_t white_generation = 0;
    GLuint vao = 0, vbo = 0, ebo = 0;
    struct Texture {
        GLuint name = 0;
        std::uint64_t generation = 0;  // which upload filled it
    };
    // The font atlas's pixels, kept to tell where it samples opaque (its
    // white texel, which every solid shape samples).
    wx::TextureImage atlas;
    std::unordered_map<wx::TextureId, Texture> textures;
    std::uint64_t uploads = 0;
    // An offscreen picture: a colour texture and its framebuffer.
    struct Offscreen {
        GLuint fbo = 0, texture = 0;
        int width = 0, height = 0;
        bool failed = false;  // this context cannot make one
    };
    // The kept picture of the last frame, where the back buffer does not keep
    // it: frames redraw only what changed.
    Offscreen picture;
    // The frame's static layer alone, copied under what changed.
    Offscreen static_picture;
    bool in_back_buffer = false;  // where the kept picture lives
    DamageTracker damage;
    PaintStats last;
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

GLuint link(GlFunctions& gl, const char* vertex, const char* fragment, std::string& error) {
    GLuint vs = compile(gl, GL_VERTEX_SHADER, vertex, error);
    if (vs == 0) return 0;
    GLuint fs = compile(gl, GL_FRAGMENT_SHADER, fragment, error);
    if (fs == 0) {
        gl.DeleteShader(vs);
        return 0;
    }
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    gl.LinkProgram(program);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint linked = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    char log[512] = {};
    gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
    error = std::string("shader link: ") + log;
    gl.DeleteProgram(program);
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
    load_debug_groups(gl);
    p->program = link(gl, k_vertex_shader, k_fragment_shader, error);
    if (p->program == 0) return nullptr;
    p->plain_program = link(gl, k_vertex_shader, k_plain_fragment_shader, error);
    if (p->plain_program == 0) {
        gl.DeleteProgram(p->program);
        return nullptr;
    }
    p->plain_projection = gl.GetUniformLocation(p->plain_program, "projection");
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
    if (p->plain_program != 0) gl.DeleteProgram(p->plain_program);
    for (GlPainter::Offscreen* o : {&p->picture, &p->static_picture}) {
        if (o->fbo != 0) gl.DeleteFramebuffers(1, &o->fbo);
        if (o->texture != 0) glDeleteTextures(1, &o->texture);
    }
    for (auto& [id, t] : p->textures) glDeleteTextures(1, &t.name);
    delete p;
}

void upload_textures(GlPainter& p, const std::vector<wx::TextureImage>& set) {
    for (const auto& img : set) {
        if (img.width <= 0 || img.height <= 0 || !img.rgba ||
            img.rgba->size() < static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4)
            continue;
        GlPainter::Texture& t = p.textures[img.id];
        if (t.name == 0) glGenTextures(1, &t.name);
        t.generation = ++p.uploads;
        glBindTexture(GL_TEXTURE_2D, t.name);
        const GLint filter = img.linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.rgba->data());
        if (img.id == wx::font_texture) {
            p.atlas = img;
            p.white_uv = {-1.0f, -1.0f};
        }
    }
}

void free_textures(GlPainter& p, const std::vector<wx::TextureId>& ids) {
    for (wx::TextureId id : ids) {
        auto it = p.textures.find(id);
        if (it == p.textures.end()) continue;
        glDeleteTextures(1, &it->second.name);
        p.textures.erase(it);
        if (id == wx::font_texture) {
            p.atlas = {};
            p.white_uv = {-1.0f, -1.0f};
        }
    }
}

std::size_t texture_count(const GlPainter& p) { return p.textures.size(); }

void invalidate_picture(GlPainter& p) { p.damage.invalidate(); }

PaintStats last_paint(const GlPainter& p) { return p.last; }

void set_plain_fills(GlPainter& p, bool on) { p.plain_fills = on; }

namespace {

// An offscreen picture at the window's size; false when this context cannot
// make one. A new one holds nothing yet, so the next plan redraws all.
bool ensure_offscreen(GlPainter& p, GlPainter::Offscreen& o, int width, int height) {
    if (o.failed) return false;
    if (o.fbo != 0 && o.width == width && o.height == height) return true;
    GlFunctions& gl = p.gl;
    if (o.texture == 0) glGenTextures(1, &o.texture);
    if (o.fbo == 0) gl.GenFramebuffers(1, &o.fbo);
    glBindTexture(GL_TEXTURE_2D, o.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.BindFramebuffer(GL_FRAMEBUFFER, o.fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o.texture, 0);
    const bool ok = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    p.damage.invalidate();
    if (!ok) {
        gl.DeleteFramebuffers(1, &o.fbo);
        glDeleteTextures(1, &o.texture);
        o = {};
        o.failed = true;
        return false;
    }
    o.width = width;
    o.height = height;
    return true;
}

// Whether every texel the font atlas's filter reads at `uv` passes `texel_ok` (given its RGBA).
template <class TexelOk>
bool atlas_reads_at(const GlPainter& p, wx::TextureId id, wx::Vec2 uv, TexelOk texel_ok) {
    const wx::TextureImage& a = p.atlas;
    if (id != wx::font_texture || !a.rgba || a.width <= 0 || a.height <= 0 || !std::isfinite(uv.x) || !std::isfinite(uv.y))
        return false;
    auto ok = [&](int x, int y) {
        x = std::clamp(x, 0, a.width - 1);
        y = std::clamp(y, 0, a.height - 1);
        return texel_ok(&(*a.rgba)[(std::size_t(y) * std::size_t(a.width) + std::size_t(x)) * 4]);
    };
    if (!a.linear) return ok(int(std::floor(uv.x * a.width)), int(std::floor(uv.y * a.height)));
    const int x0 = int(std::floor(uv.x * a.width - 0.5f)), y0 = int(std::floor(uv.y * a.height - 0.5f));
    return ok(x0, y0) && ok(x0 + 1, y0) && ok(x0, y0 + 1) && ok(x0 + 1, y0 + 1);
}

// Whether the font atlas samples opaque at `uv`: every texel its filter reads there has alpha 255.
bool atlas_opaque_at(const GlPainter& p, wx::TextureId id, wx::Vec2 uv) {
    return atlas_reads_at(p, id, uv, [](const std::uint8_t* t) { return t[3] == 255; });
}

// Whether the atlas reads exactly one in every channel at `uv`; the last such
// coordinate is remembered, as every solid shape carries the same one.
bool samples_white(GlPainter& p, wx::Vec2 uv) {
    if (uv.x == p.white_uv.x && uv.y == p.white_uv.y) return true;
    const bool white = atlas_reads_at(p, wx::font_texture, uv, [](const std::uint8_t* t) {
        return t[0] == 255 && t[1] == 255 && t[2] == 255 && t[3] == 255;
    });
    if (white) p.white_uv = uv;
    return white;
}

// Whether the triangle whose indices start at `at` samples white all over:
// one coordinate at all three corners, so every fragment reads it too.
bool plain_triangle(GlPainter& p, const wx::DrawList& list, std::uint32_t vertex_offset, const std::uint16_t* at) {
    const std::size_t n = list.vertices.size();
    const std::size_t a = vertex_offset + at[0], b = vertex_offset + at[1], c = vertex_offset + at[2];
    if (a >= n || b >= n || c >= n) return false;
    const wx::Vec2 uv = list.vertices[a].uv, ub = list.vertices[b].uv, uc = list.vertices[c].uv;
    return uv.x == ub.x && uv.y == ub.y && uv.x == uc.x && uv.y == uc.y && samples_white(p, uv);
}

// GL's scissor is y up.
void scissor(const PixelRect& r, int height) { glScissor(r.x0, height - r.y1, r.x1 - r.x0, r.y1 - r.y0); }

// Shorter stretches of plain triangles stay in the textured draw around them:
// each extra draw costs more than the sampling it saves.
constexpr std::uint32_t k_min_plain_triangles = 4;

// Mesa's software renderer sets up and bins triangles on this thread and
// fills their pixels on its own threads once they are flushed, while this
// thread goes on with the next: a flush every few thousand triangles lets the
// two overlap, where one at the end of the frame ran them one after the other.
// (A flush changes no pixel, on any driver.)
constexpr std::uint32_t k_flush_triangles = 4096;

// Draws the planned triangles of each list through their scissors (the
// vertex array and blending set up by the caller; the textured program is in
// use before and after). Stretches of triangles on the white texel are drawn
// with the plain program.
void draw_runs(GlPainter& p, const wx::DrawData& data, const std::vector<DamagePlan::ListPlan>& lists, int height,
               PaintStats& stats) {
    GlFunctions& gl = p.gl;
    wx::TextureId bound = 0;
    bool any_bound = false;
    bool plain_in_use = false;
    std::uint32_t unflushed = 0;  // triangles drawn since the last flush
    auto draw = [&](const wx::DrawCommand& cmd, std::uint32_t first, std::uint32_t count, bool plain) {
        if (plain != plain_in_use) {
            gl.UseProgram(plain ? p.plain_program : p.program);
            plain_in_use = plain;
        }
        gl.DrawElementsBaseVertex(
            GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * sizeof(std::uint16_t)),
            static_cast<GLint>(cmd.vertex_offset));
        unflushed += count / 3;
        if (unflushed >= k_flush_triangles) {
            glFlush();
            unflushed = 0;
        }
    };
    for (std::size_t li = 0; li < data.lists.size() && li < lists.size(); ++li) {
        const wx::DrawList& list = data.lists[li];
        const DamagePlan::ListPlan& lp = lists[li];
        if (lp.runs.empty()) continue;
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size_bytes()), list.vertices.data(),
                      GL_STREAM_DRAW);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(lp.indices.size() * sizeof(std::uint16_t)),
                      lp.indices.data(), GL_STREAM_DRAW);
        for (const DamagePlan::Run& run : lp.runs) {
            if (run.scissor.empty() || run.count == 0) continue;
            const wx::DrawCommand& cmd = list.commands[run.command];
            scissor(run.scissor, height);
            if (!any_bound || cmd.texture != bound) {
                auto it = p.textures.find(cmd.texture);
                glBindTexture(GL_TEXTURE_2D, it == p.textures.end() ? 0 : it->second.name);
                bound = cmd.texture;
                any_bound = true;
            }
            stats.triangles += run.count / 3;
            const std::uint32_t end = run.first + run.count;
            if (!p.plain_fills || cmd.texture != wx::font_texture || run.count % 3 != 0 || end > lp.indices.size()) {
                draw(cmd, run.first, run.count, false);
                continue;
            }
            const std::uint16_t* idx = lp.indices.data();
            std::uint32_t textured = run.first;  // start of the textured stretch not yet drawn
            std::uint32_t i = run.first;
            while (i < end) {
                if (!plain_triangle(p, list, cmd.vertex_offset, idx + i)) {
                    i += 3;
                    continue;
                }
                std::uint32_t j = i + 3;
                while (j < end && plain_triangle(p, list, cmd.vertex_offset, idx + j)) j += 3;
                if ((j - i) / 3 >= k_min_plain_triangles) {
                    if (i > textured) draw(cmd, textured, i - textured, false);
                    draw(cmd, i, j - i, true);
                    textured = j;
                }
                i = j;
            }
            if (end > textured) draw(cmd, textured, end - textured, false);
        }
    }
    if (plain_in_use) gl.UseProgram(p.program);
}

// Puts the static picture under each rectangle as one unblended textured
// quad. A framebuffer blit gives the same pixels, but the software renderer
// runs each blit as a separate pass of all its threads, which cost more than
// the whole redraw it saves.
void copy_static_picture(GlPainter& p, const std::vector<PixelRect>& rects, int width, int height, float ppp) {
    GlFunctions& gl = p.gl;
    const float r = width / ppp, b = height / ppp;
    // The picture's rows run bottom up; logical y runs top down.
    const wx::Vertex quad[4] = {
        {{0.0f, 0.0f}, {0.0f, 1.0f}, 0xffffffffu},
        {{r, 0.0f}, {1.0f, 1.0f}, 0xffffffffu},
        {{r, b}, {1.0f, 0.0f}, 0xffffffffu},
        {{0.0f, b}, {0.0f, 0.0f}, 0xffffffffu},
    };
    const std::uint16_t corners[6] = {0, 1, 2, 0, 2, 3};
    gl.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof corners, corners, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, p.static_picture.texture);
    glDisable(GL_BLEND);
    for (const PixelRect& q : rects) {
        scissor(q, height);
        gl.DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);
    }
}

}  // namespace

PaintStats paint_draw_data(GlPainter& p, const wx::DrawData& data, int width, int height, Rgba8 bg, Target target) {
    GlFunctions& gl = p.gl;
    PaintStats stats;
    if (width <= 0 || height <= 0) return stats;
    if (gl.PushDebugGroup != nullptr) gl.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, k_frame_label);
    const bool in_back = target == Target::kept_back_buffer;
    if (in_back != p.in_back_buffer) p.damage.invalidate();  // the other place holds an older picture
    p.in_back_buffer = in_back;
    const bool kept = !in_back && ensure_offscreen(p, p.picture, width, height);
    if (!kept && !in_back) p.damage.invalidate();
    // Without a picture of its own the static layer is drawn with the rest.
    wx::DrawData layered;
    const wx::DrawData* source = &data;
    if (data.static_end && !ensure_offscreen(p, p.static_picture, width, height)) {
        layered = data;
        layered.static_end.reset();
        source = &layered;
    }
    const std::uint32_t bg_key = std::uint32_t(bg.r) | std::uint32_t(bg.g) << 8 | std::uint32_t(bg.b) << 16;
    const DamagePlan plan = p.damage.plan(
        *source, width, height, bg_key,
        [&p](wx::TextureId id) -> std::uint64_t {
            auto it = p.textures.find(id);
            return it == p.textures.end() ? 0 : it->second.generation;
        },
        [&p](wx::TextureId id, wx::Vec2 uv) { return atlas_opaque_at(p, id, uv); });
    stats.full = plan.full;
    stats.damaged = plan.rects;
    stats.pixels = plan.damaged_pixels();

    const float ppp = data.pixels_per_point > 0.0f ? data.pixels_per_point : 1.0f;
    glViewport(0, 0, width, height);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    // A translucent background still clears to an opaque colour of its stored channels.
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
    gl.BlendEquation(GL_FUNC_ADD);
    gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Logical pixels to clip space, y down.
    const float r = width / ppp, b = height / ppp;
    const float ortho[4][4] = {
        {2.0f / r, 0.0f, 0.0f, 0.0f},
        {0.0f, -2.0f / b, 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {-1.0f, 1.0f, 0.0f, 1.0f},
    };
    gl.UseProgram(p.plain_program);
    gl.UniformMatrix4fv(p.plain_projection, 1, GL_FALSE, &ortho[0][0]);
    gl.UseProgram(p.program);
    gl.Uniform1i(p.sampler, 0);
    gl.UniformMatrix4fv(p.projection, 1, GL_FALSE, &ortho[0][0]);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindVertexArray(p.vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, p.vbo);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.ebo);

    if (!plan.static_rects.empty()) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, p.static_picture.fbo);
        glDisable(GL_BLEND);
        for (const PixelRect& q : plan.static_rects) {
            scissor(q, height);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glEnable(GL_BLEND);
        draw_runs(p, data, plan.static_lists, height, stats);
        stats.static_pixels = 0;
        for (const PixelRect& q : plan.static_rects) stats.static_pixels += q.area();
    }

    const GLuint into = kept ? p.picture.fbo : 0;
    gl.BindFramebuffer(GL_FRAMEBUFFER, into);
    // A rectangle an opaque shape paints whole starts from nothing.
    std::vector<PixelRect> starts;
    for (std::size_t k = 0; k < plan.rects.size(); ++k)
        if (k >= plan.covered.size() || plan.covered[k] == 0) starts.push_back(plan.rects[k]);
    if (plan.over_static) {
        copy_static_picture(p, starts, width, height, ppp);
    } else {
        for (const PixelRect& q : starts) {
            scissor(q, height);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glEnable(GL_BLEND);
    draw_runs(p, data, plan.lists, height, stats);
    gl.BindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    if (kept) {
        // The window's back buffer is undefined after each swap: it gets the whole picture.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, p.picture.fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (gl.PopDebugGroup != nullptr) gl.PopDebugGroup();
    p.last = stats;
    return stats;
}

std::vector<std::uint8_t> read_back_buffer(GlPainter& p, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rows(w * h * 4);
    p.gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL's rows run bottom up; the window's alpha may be undefined.
    std::vector<std::uint8_t> out(rows.size());
    for (std::size_t y = 0; y < h; ++y)
        std::copy_n(rows.data() + (h - 1 - y) * w * 4, w * 4, out.data() + y * w * 4);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

}  // namespace quelvor::gui
