#pragma once
// The parts of the CLAP 1.2 ABI that the packaged 1.1 headers do not declare:
// the render, tail and POSIX file-descriptor extensions and the information
// factories that plug-in wrappers read. Layouts follow the published ABI.
#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/host.h>
#include <clap/events.h>
#include <clap/process.h>
#include <clap/stream.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/latency.h>
#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/ext/thread-check.h>

#ifdef __cplusplus
extern "C" {
#endif

// Parameter flag added after 1.1: the values are named choices.
#ifndef CLAP_PARAM_IS_ENUM
#define CLAP_PARAM_IS_ENUM (1u << 16)
#endif

// The version this build reports in its entry.
#define QUELVOR_CLAP_VERSION_INIT {1, 2, 10}

// ---- render -------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";
enum {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;
typedef struct clap_plugin_render {
    // [main-thread]
    bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    // [main-thread]
    bool(CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

// ---- tail ---------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";
typedef struct clap_plugin_tail {
    // [main-thread,audio-thread] tail in samples; INT32_MAX means infinite
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;
typedef struct clap_host_tail {
    // [audio-thread]
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_tail_t;

// ---- posix fd support ---------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
enum {
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;
typedef struct clap_plugin_posix_fd_support {
    // [main-thread]
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;
typedef struct clap_host_posix_fd_support {
    // [main-thread]
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

// ---- log ----------------------------------------------------------------
static CLAP_CONSTEXPR const char CLAP_EXT_LOG[] = "clap.log";
enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;
typedef struct clap_host_log {
    // [thread-safe]
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

// ---- information for the VST3 wrapper -------------------------------------
static CLAP_CONSTEXPR const char CLAP_PLUGIN_FACTORY_INFO_VST3[] = "clap.plugin-factory-info-as-vst3/0";
typedef uint8_t clap_array_of_16_bytes[16];
typedef struct clap_plugin_info_as_vst3 {
    const char* vendor;
    const clap_array_of_16_bytes* componentId;  // null: the wrapper derives it
    const char* features;                        // VST3 subcategory, "Instrument|Synth"
} clap_plugin_info_as_vst3_t;
typedef struct clap_plugin_factory_as_vst3 {
    const char* vendor;
    const char* vendor_url;
    const char* email_contact;
    // [thread-safe]
    const clap_plugin_info_as_vst3_t*(CLAP_ABI* get_vst3_info)(const struct clap_plugin_factory_as_vst3* factory,
                                                               uint32_t index);
} clap_plugin_factory_as_vst3_t;

// ---- information for the AUv2 wrapper -------------------------------------
static CLAP_CONSTEXPR const char CLAP_PLUGIN_FACTORY_INFO_AUV2[] = "clap.plugin-factory-info-as-auv2.draft0";
typedef struct clap_plugin_info_as_auv2 {
    char au_type[5];
    char au_subt[5];
} clap_plugin_info_as_auv2_t;
typedef struct clap_plugin_factory_as_auv2 {
    const char* manufacturer_code;
    const char* manufacturer_name;
    // [thread-safe]
    bool(CLAP_ABI* get_auv2_info)(const struct clap_plugin_factory_as_auv2* factory, uint32_t index,
                                  clap_plugin_info_as_auv2_t* info);
} clap_plugin_factory_as_auv2_t;

// ---- this program's own: the editor's frame as its painter drew it -------
// For the window tests: read back before the frame is presented, so it shows
// what the painter made even where the screen does not (under wine a child
// window's OpenGL output never reaches the X screen). No host asks for it.
static CLAP_CONSTEXPR const char QUELVOR_EXT_FRAME_CAPTURE[] = "com.quelvor.frame-capture/1";
typedef struct quelvor_plugin_frame_capture {
    // [main-thread] The next frame the editor paints is kept (any kept one is
    // dropped). False without an editor window.
    bool(CLAP_ABI* request)(const clap_plugin_t* plugin);
    // [main-thread] The kept frame's size in physical pixels and, when
    // `capacity` holds width x height x 4 bytes, its pixels into `rgba`
    // (RGBA8, opaque, rows top down). False while no frame is kept.
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height, uint8_t* rgba,
                        size_t capacity);
} quelvor_plugin_frame_capture_t;

#ifdef __cplusplus
}
#endif
