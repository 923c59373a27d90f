// The OpenGL painter in a real editor window's context (skipped without an X
// display): each paint's GL work is one debug group under the frame's label,
// which GL debuggers and the context's debug log show.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gl_painter.h"
#include "x11_window.h"

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

namespace quelvor::gui {
namespace {

// Checks the GL debug groups a paint leaves in the context's debug log. The fixture opens an
// editor window inside a plain X window; the test makes its context current, points the debug
// callback at a local vector, then paints several frames in turn with the same painter. After each
// paint the collected push and pop messages must equal the case's whole expected list, so extra
// groups fail as well as absent ones.
struct GroupMessage {
    GLenum source = 0, type = 0;
    std::string text;
    bool operator==(const GroupMessage&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of GroupMessage.
void PrintTo(const GroupMessage& m, std::ostream* os) {
    *os << (m.type == GL_DEBUG_TYPE_PUSH_GROUP ? "push" : "pop") << " from source 0x" << std::hex << m.source
        << std::dec << ": \"" << m.text << '"';
}

void GLAPIENTRY keep_group_message(GLenum source, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                                   const void* user) {
    // Drivers may log other messages at will; dropping them makes the comparison depend on groups
    // alone.
    if (type != GL_DEBUG_TYPE_PUSH_GROUP && type != GL_DEBUG_TYPE_POP_GROUP) return;
    auto& log = *static_cast<std::vector<GroupMessage>*>(const_cast<void*>(user));
    // A negative length is taken to mean null-terminated text. The text is copied because GL's
    // pointer need not outlive the callback.
    log.push_back({source, type, length < 0 ? std::string(message) : std::string(message, std::size_t(length))});
}

template <class F>
F gl_entry(const char* name) {
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// Debug output is core from GL 4.3, so 4.2 gives false while 4.3 and 5.0 give true. The version is
// asked because glXGetProcAddressARB may return a non-null pointer for a function the context
// lacks.
bool context_has_debug_output() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major > 4 || (major == 4 && minor >= 3);
}

// A square over the left half of the frame, its colour picked per paint.
wx::DrawData square(std::uint32_t abgr, std::vector<wx::Vertex>& vertices, std::vector<std::uint16_t>& indices) {
    vertices = {{{0, 0}, {0, 0}, abgr}, {{40, 0}, {1, 0}, abgr}, {{40, 40}, {1, 1}, abgr}, {{0, 40}, {0, 1}, abgr}};
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    indices = {0, 1, 2, 0, 2, 3};
    wx::DrawData data;
    data.display_size = {80, 40};
    data.lists.push_back({vertices, indices, {wx::DrawCommand{{{0, 0}, {80, 40}}, 0, 0, 0, 6}}});
    return data;
}

class GlPainterWindow : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) GTEST_SKIP() << "no X display";
        top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        XMapWindow(display, top);
        // open_x11_window gets only the window's id, so the server must have created the window
        // before that call.
        XSync(display, False);
        std::string error;
        window = open_x11_window(top, 80, 40, error);
        ASSERT_NE(window, nullptr) << error;
    }
    // Also runs after SetUp skipped, when display is still null. The editor window is closed
    // before its parent, and the connection last.
    void TearDown() override {
        close_x11_window(window);
        if (display == nullptr) return;
        XDestroyWindow(display, top);
        XCloseDisplay(display);
    }
    Display* display = nullptr;
    ::Window top = 0;
    X11Window* window = nullptr;
};

TEST_F(GlPainterWindow, EachPaintIsOneDebugGroupLabelledQuelvorPanel) {
    GlScope scope(*window);
    ASSERT_TRUE(scope.ok());
    const auto callback = gl_entry<PFNGLDEBUGMESSAGECALLBACKPROC>("glDebugMessageCallback");
    if (!context_has_debug_output() || callback == nullptr) GTEST_SKIP() << "the context has no debug output";
    std::vector<GroupMessage> log;
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output runs the callback inside the GL call that caused it, so the log needs no
    // lock and is complete when the paint returns.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    callback(keep_group_message, &log);
    const GroupMessage push{GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PUSH_GROUP, "quelvor-panel"};
    // GL repeats the push's source and text in the message for the pop, so both carry the same
    // label.
    const GroupMessage pop{GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_POP_GROUP, "quelvor-panel"};
    const struct Case {
        const char* what;
        std::uint32_t colour;
        Target target;
        int width;
        std::vector<GroupMessage> want;
    } cases[] = {
        {"a first, whole paint", 0xff0000ffu, Target::picture, 80, {push, pop}},
        {"a paint with nothing changed", 0xff0000ffu, Target::picture, 80, {push, pop}},
        {"a changed square into the kept back buffer", 0xff00ff00u, Target::kept_back_buffer, 80, {push, pop}},
        {"no pixels: no GL work at all", 0xff00ff00u, Target::picture, 0, {}},
    };
    std::vector<wx::Vertex> vertices;
    std::vector<std::uint16_t> indices;
    // The order matters: the second case has nothing changed only because the first painted the
    // same square.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        paint_draw_data(*window->painter, square(c.colour, vertices, indices), c.width, 40, Rgba8{10, 20, 30, 255},
                        c.target);
        EXPECT_EQ(log, c.want);
        // The depth counts GL's default group, so it is 1 with no group open.
        GLint depth = 0;
        glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 1);  // every group the paint opened is closed
    }
    // Detached before log goes out of scope, since the callback writes through a pointer to it.
    callback(nullptr, nullptr);
    glDisable(GL_DEBUG_OUTPUT);
}

}  // namespace
}  // namespace quelvor::gui
