// Draws the toolkit's triangle lists with one pipeline: vertices and indices
// of a frame in one upload buffer, one shader-visible descriptor per texture,
// the clip as the scissor. Shaders are compiled at run time from text; the
// compiler of some Direct3D implementations lacks the conditional operator,
// so the shaders do without it.
//
// Some implementations make a device that cannot bind descriptor tables
// (wine's vkd3d on a Vulkan driver without descriptor indexing): every
// texture then reads as zero. The painter draws one textured pixel when it
// starts and refuses such a device, so that the editor takes another path.
//
// Methods that return structures are declared with explicit return slots:
// the Direct3D ABI returns them through a hidden pointer, which GCC's
// default for C++ methods does not.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS 1
#include "d3d12_painter.h"

#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_4.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "../damage.h"
#include "adapter_order.h"
#include "os/module.h"
#include "text/number_text.h"

namespace quelvor::gui {

namespace {

// One owned COM reference.
template <class T>
class Com {
public:
    // Holds nothing until a create call fills it through put() or another Com is moved in. Copying
    // is deleted, so there is one Com per counted reference and one Release for it.
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // The source is left null, so its destructor releases nothing and the count stays right
    // without an AddRef.
    Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // Releases what this one held before it takes over the other's pointer. The self-check
    // matters: without it, reset() would release and null the very pointer about to be taken.
    Com& operator=(Com&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~Com() { reset(); }
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    // Drops the reference without releasing it (objects the GPU may still use).
    void leak() { p_ = nullptr; }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The address for a create call to write into. It releases the held object first, so reusing
    // one Com for a second call does not leak the first. It is for out parameters alone: passing
    // it where a call reads the pointer would hand over null.
    T** put() {
        reset();
        return &p_;
    }
    // The same slot in the shape that calls taking an interface id expect. The id passed beside it
    // must name T, since the cast hides a mismatch from the type system.
    void** put_void() { return reinterpret_cast<void**>(put()); }

private:
    T* p_ = nullptr;
};

// Names the failed step and gives the code as hexadecimal. The cast to unsigned keeps the sign bit
// of a failure code as an ordinary digit: E_FAIL reads 0x80004005 and not a negative number.
std::string hresult_text(const char* what, HRESULT hr) {
    return std::string(what) + " failed (0x" + hex_text(static_cast<unsigned long>(hr), 8) + ")";
}

// Direct3D 12, DXGI and the shader compiler, loaded from the system's folder
// when the first painter is made. The module imports none of them: where one
// is missing or fails to load, the plug-in still loads, plays, and its editor
// paints with OpenGL.
struct Direct3d {
    // The pointer types come from the header declarations by decltype, so calls through them are
    // checked against the real signatures although nothing is linked.
    decltype(&D3D12CreateDevice) create_device = nullptr;
    decltype(&D3D12SerializeRootSignature) serialize_root_signature = nullptr;
    decltype(&CreateDXGIFactory1) create_dxgi_factory1 = nullptr;
    decltype(&D3DCompile) compile = nullptr;
    std::string missing;  // why not, when something is missing (then nothing here is used)
};

// [thread-safe] Loaded once; a failure is kept too, so it is not retried.
const Direct3d& direct3d() {
    // A function-local static: the lambda runs on the first call, and the language makes threads
    // that arrive meanwhile wait for it. After that the struct is constant.
    static const Direct3d loaded = [] {
        Direct3d d;
        // Loads one function into the matching pointer. The first failure fills `missing`, and the
        // calls after it return at once, so the text names the first cause and not a later one.
        const auto take = [&d](const char* library, const char* function, auto& into) {
            if (!d.missing.empty()) return;
            std::string why;
            void* module = platform::load_system_library(library, &why);
            void* address = platform::system_library_symbol(module, function);
            if (module == nullptr)
                d.missing = std::string(library) + " does not load: " + why;
            else if (address == nullptr)
                d.missing = std::string(library) + " has no " + function;
            else
                into = reinterpret_cast<std::remove_reference_t<decltype(into)>>(address);
        };
        // Each call asks for its library by name, so d3d12.dll is requested twice, once per
        // function. The modules are not unloaded here, which keeps the addresses valid for as long
        // as painters use them.
        take("d3d12.dll", "D3D12CreateDevice", d.create_device);
        take("d3d12.dll", "D3D12SerializeRootSignature", d.serialize_root_signature);
        take("dxgi.dll", "CreateDXGIFactory1", d.create_dxgi_factory1);
        take(D3DCOMPILER_DLL_A, "D3DCompile", d.compile);
        return d;
    }();
    return loaded;
}

// Shared by textures, the render target, the pipeline and the swap chain. Presenting copies the
// target into a back buffer with CopyResource, which needs compatible formats, so these have to
// change together.
constexpr DXGI_FORMAT k_format = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr UINT k_descriptors = 4096;  // texture slots; slot 0 is the white texel
// Used by both fence waits, in submit_and_wait and wait_idle. Their error texts spell out 10 s, so
// a change here means changing those too.
constexpr DWORD k_idle_timeout_ms = 10000;
// name_of reads names back into a buffer of 64 characters with one kept for the terminator, so a
// label longer than 63 would come back empty.
constexpr const wchar_t* k_label = L"quelvor-panel";
// Where SetName keeps an object's name (WKPDID_D3DDebugObjectNameW, which the
// MinGW headers lack).
constexpr GUID k_debug_object_name_w = {0x4cca5fd8, 0x921f, 0x42c8, {0x85, 0x66, 0x70, 0xca, 0xf2, 0xa9, 0xb7, 0x41}};

// Logical pixels to clip space, y down: scale and offset in the root constants.
constexpr const char* k_shaders = R"(
cbuffer frame : register(b0) {
    float2 scale;
    float2 offset;
    float nearest;
};
Texture2D tex : register(t0);
SamplerState linear_sampler : register(s0);
SamplerState point_sampler : register(s1);
struct vs_in {
    float2 pos : POSITION;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
};
struct ps_in {
    float4 pos : SV_POSITION;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
};
ps_in vs_main(vs_in v) {
    ps_in o;
    o.pos = float4(v.pos * scale + offset, 0.0, 1.0);
    o.uv = v.uv;
    o.color = v.color;
    return o;
}
float4 ps_main(ps_in i) : SV_TARGET {
    float4 filtered = tex.Sample(linear_sampler, i.uv);
    float4 blocky = tex.Sample(point_sampler, i.uv);
    return i.color * lerp(filtered, blocky, nearest);
}
)";

// Must match the shader's `frame` buffer word for word: scale is words 0 and 1, offset 2 and 3,
// nearest 4. paint_draw_data later rewrites word 4 alone when the sampler changes, so moving
// `nearest` means changing that index as well.
struct RootConstants {
    float scale[2];
    float offset[2];
    float nearest;
};
// Root constants are counted in 32-bit words: 20 bytes / 4 = 5. The root signature and the call
// that sets them both use this count.
constexpr UINT k_root_constants = sizeof(RootConstants) / 4;

// Properties for a heap of one of the standard types. Both masks name the first GPU node, the one
// on which the queue and the other objects are made.
D3D12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE type) {
    D3D12_HEAP_PROPERTIES h{};
    h.Type = type;
    h.CreationNodeMask = 1;
    h.VisibleNodeMask = 1;
    return h;
}

// Direct3D describes a buffer as a one-row resource: width is the size in bytes, height, depth and
// mip count are 1, the layout is row-major and the format stays unknown. Other values make the
// creation fail.
D3D12_RESOURCE_DESC buffer_desc(UINT64 size) {
    D3D12_RESOURCE_DESC d{};
    d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    d.Width = size;
    d.Height = 1;
    d.DepthOrArraySize = 1;
    d.MipLevels = 1;
    d.SampleDesc.Count = 1;
    d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    return d;
}

// One mip level, no multisampling. Sizes must be positive, because a negative int would turn into
// a huge unsigned value; the callers check this first. The unknown layout leaves the texel order
// to the driver, which is why pixels go in and out through buffers.
D3D12_RESOURCE_DESC texture_desc(int width, int height, D3D12_RESOURCE_FLAGS flags) {
    D3D12_RESOURCE_DESC d{};
    d.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    d.Width = static_cast<UINT64>(width);
    d.Height = static_cast<UINT>(height);
    d.DepthOrArraySize = 1;
    d.MipLevels = 1;
    d.Format = k_format;
    d.SampleDesc.Count = 1;
    d.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    d.Flags = flags;
    return d;
}

// `from` must be the state the resource is really in when the list runs; Direct3D does not look it
// up. The code keeps to fixed resting states between calls, so each caller can name it.
D3D12_RESOURCE_BARRIER transition(ID3D12Resource* r, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
    D3D12_RESOURCE_BARRIER b{};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    b.Transition.pResource = r;
    b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    b.Transition.StateBefore = from;
    b.Transition.StateAfter = to;
    return b;
}

// Rows of a copy between a buffer and a texture are 256-byte aligned.
UINT pitch_of(int width) {
    // Rounds up to the next multiple: 100 pixels are 400 bytes, (400 + 255) / 256 * 256 = 512. A
    // width of 64 is exactly 256 bytes and stays 256.
    const UINT row = static_cast<UINT>(width) * 4u;
    const UINT a = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
    return (row + a - 1) / a * a;
}

}  // namespace

// All GPU state of one panel. There is a single command list, and it is open for recording
// whenever no function is running: creation leaves it open, and submit_and_wait closes, runs and
// reopens it. Each use of the GPU ends in a wait, so one allocator, one geometry buffer and one
// read-back buffer are enough. Nothing here locks, so callers must not use one painter from two
// threads at once.
struct D3d12Painter {
    Com<ID3D12Device> device;
    Com<ID3D12CommandQueue> queue;
    Com<ID3D12CommandAllocator> allocator;
    Com<ID3D12GraphicsCommandList> list;
    Com<ID3D12Fence> fence;
    // Auto-reset, set by the fence when an awaited value is reached.
    HANDLE fence_event = nullptr;
    // The last value signalled, raised by one before each signal. The fence starts at 0 as well,
    // so a completed value at or above this one means that all submitted work is done.
    UINT64 fence_value = 0;
    Com<ID3D12RootSignature> root;
    Com<ID3D12PipelineState> pipeline;
    Com<ID3D12DescriptorHeap> srv_heap;
    // Bytes from one descriptor to the next. It differs between devices, so it is asked for once
    // at creation and not assumed.
    UINT srv_step = 0;
    // Used as a stack: the slot freed last is handed out first. A slot is either in here or owned
    // by one entry of `textures`; slot 0 is in neither, it belongs to `white`.
    std::vector<UINT> free_slots;
    Com<ID3D12DescriptorHeap> rtv_heap;
    std::string adapter;

    struct Texture {
        Com<ID3D12Resource> resource;
        UINT slot = 0;  // of its view in the descriptor heap
        // Chooses the sampler: true filters between texels, false shows them as blocks.
        bool linear = true;
    };
    // paint_draw_data compares addresses of entries to skip repeated binding. That works because
    // an unordered_map does not move its elements.
    std::unordered_map<wx::TextureId, Texture> textures;
    Texture white;

    // The render target and the buffer it is read back through.
    Com<ID3D12Resource> target;
    // Holds the rows of the last frame at the pitch of pitch_of(width), not tightly packed.
    Com<ID3D12Resource> readback;
    // The size of `target` and `readback`, set once both exist.
    int width = 0, height = 0;
    // True once a frame has finished in the present target. A new target clears it, so that
    // read_back and present_d3d12 refuse to show contents not yet drawn.
    bool painted = false;

    // A frame's vertices and indices, grown as frames need.
    Com<ID3D12Resource> geometry;
    // The buffer's capacity in bytes, which can exceed what the current frame uses.
    UINT64 geometry_size = 0;

    bool broken = false;  // the GPU failed once: nothing is recorded any more
};

namespace {

// Runs what the command list recorded and waits for it.
bool submit_and_wait(D3d12Painter& p, std::string& error) {
    // Recording calls return nothing; a mistake made while recording is reported here. From this
    // point until the Reset below, nothing can be recorded, so a failure in between marks the
    // painter broken.
    HRESULT hr = p.list->Close();
    if (FAILED(hr)) {
        error = hresult_text("closing the command list", hr);
        p.broken = true;
        return false;
    }
    ID3D12CommandList* lists[] = {p.list.get()};
    p.queue->ExecuteCommandLists(1, lists);
    // Raised before signalling, so that no value is used twice. The signal is queued behind the
    // command list, so the fence reaches this value only after the list has run.
    const UINT64 value = ++p.fence_value;
    hr = p.queue->Signal(p.fence.get(), value);
    // If the GPU is already done the event is not armed and the wait is skipped.
    if (SUCCEEDED(hr) && p.fence->GetCompletedValue() < value) {
        hr = p.fence->SetEventOnCompletion(value, p.fence_event);
        // On a timeout the function leaves before the allocator is reset, because the GPU may
        // still be reading the commands stored in it.
        if (SUCCEEDED(hr) && WaitForSingleObject(p.fence_event, k_idle_timeout_ms) != WAIT_OBJECT_0) {
            error = "the GPU did not finish a frame within 10 s";
            p.broken = true;
            return false;
        }
    }
    if (FAILED(hr)) {
        error = hresult_text("waiting for the GPU", hr);
        p.broken = true;
        return false;
    }
    // When a device is removed its fences jump to their highest value, so the wait above ends as
    // if the work were done. Asking for the reason tells a lost device from a finished frame.
    if (const HRESULT removed = p.device->GetDeviceRemovedReason(); FAILED(removed)) {
        error = hresult_text("the device was removed:", removed);
        p.broken = true;
        return false;
    }
    // The allocator first, which is allowed only once the GPU has finished with its commands, then
    // the list, which opens it again. The list starts with no pipeline and no other state, so each
    // frame has to set everything it needs.
    hr = p.allocator->Reset();
    if (SUCCEEDED(hr)) hr = p.list->Reset(p.allocator.get(), nullptr);
    if (FAILED(hr)) {
        error = hresult_text("resetting the command list", hr);
        p.broken = true;
        return false;
    }
    return true;
}

// The gate at the head of uploading, painting, presenting and making a swap chain. `broken` is not
// cleared anywhere: a painter that failed has to be replaced by a new one.
bool usable(D3d12Painter& p, std::string& error) {
    if (!p.broken) return true;
    error = "the GPU failed earlier";
    return false;
}

// Where the CPU writes a slot's view: slot 3 with a step of 32 bytes lies 96 bytes after the start
// of the heap. The slot is not checked against k_descriptors.
D3D12_CPU_DESCRIPTOR_HANDLE cpu_slot(D3d12Painter& p, UINT slot) {
    D3D12_CPU_DESCRIPTOR_HANDLE h = p.srv_heap->GetCPUDescriptorHandleForHeapStart();
    h.ptr += static_cast<SIZE_T>(slot) * p.srv_step;
    return h;
}

// The same slot as the GPU addresses it, for binding as a descriptor table. The two handles count
// from different starts, so neither can stand in for the other.
D3D12_GPU_DESCRIPTOR_HANDLE gpu_slot(D3d12Painter& p, UINT slot) {
    D3D12_GPU_DESCRIPTOR_HANDLE h = p.srv_heap->GetGPUDescriptorHandleForHeapStart();
    h.ptr += static_cast<UINT64>(slot) * p.srv_step;
    return h;
}

// Fills `t` (a new resource, its view in its slot) with the image; records
// the copy, runs it and waits, so the staging buffer can go at once.
bool fill_texture(D3d12Painter& p, D3d12Painter::Texture& t, int width, int height, const std::uint8_t* rgba,
                  std::string& error) {
    // The caller has set t.slot and checked that the sizes are positive and that `rgba` holds
    // width * height * 4 bytes. The texture is built in a local first; `t` gets it at the very
    // end, once the copy has run.
    const D3D12_HEAP_PROPERTIES gpu = heap(D3D12_HEAP_TYPE_DEFAULT);
    const D3D12_RESOURCE_DESC desc = texture_desc(width, height, D3D12_RESOURCE_FLAG_NONE);
    Com<ID3D12Resource> resource;
    // Created ready to be copied into, so no barrier is needed before the copy.
    HRESULT hr = p.device->CreateCommittedResource(&gpu, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                   nullptr, __uuidof(ID3D12Resource), resource.put_void());
    if (FAILED(hr)) {
        error = hresult_text("creating a texture", hr);
        return false;
    }
    // The staging buffer holds padded rows. An image of 100 x 50 takes 512 * 50 = 25600 bytes
    // here, though its pixels are only 20000.
    const UINT pitch = pitch_of(width);
    const D3D12_HEAP_PROPERTIES up = heap(D3D12_HEAP_TYPE_UPLOAD);
    const D3D12_RESOURCE_DESC staging_desc = buffer_desc(static_cast<UINT64>(pitch) * static_cast<UINT64>(height));
    Com<ID3D12Resource> staging;
    hr = p.device->CreateCommittedResource(&up, D3D12_HEAP_FLAG_NONE, &staging_desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                           nullptr, __uuidof(ID3D12Resource), staging.put_void());
    void* mapped = nullptr;
    // Mapped only when the creation succeeded; `hr` then carries whichever of the two failed into
    // a single check.
    if (SUCCEEDED(hr)) hr = staging->Map(0, nullptr, &mapped);
    if (FAILED(hr)) {
        error = hresult_text("creating a texture's staging buffer", hr);
        return false;
    }
    // The source rows are tightly packed and the staging rows are `pitch` apart, so they are
    // copied one by one. A single copy of the whole block would slant the image whenever the two
    // differ.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(mapped) + static_cast<std::size_t>(y) * pitch,
                    rgba + static_cast<std::size_t>(y) * row, row);
    staging->Unmap(0, nullptr);

    D3D12_TEXTURE_COPY_LOCATION dst{};
    dst.pResource = resource.get();
    dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    dst.SubresourceIndex = 0;
    D3D12_TEXTURE_COPY_LOCATION src{};
    src.pResource = staging.get();
    src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    src.PlacedFootprint.Footprint.Format = k_format;
    src.PlacedFootprint.Footprint.Width = static_cast<UINT>(width);
    src.PlacedFootprint.Footprint.Height = static_cast<UINT>(height);
    src.PlacedFootprint.Footprint.Depth = 1;
    src.PlacedFootprint.Footprint.RowPitch = pitch;
    p.list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    // Leaves the texture in the state in which the pixel shader samples it. Painting records no
    // barrier for textures, so it relies on this.
    const D3D12_RESOURCE_BARRIER b =
        transition(resource.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    p.list->ResourceBarrier(1, &b);
    // The staging buffer is released when this function returns, so the copy must have finished by
    // then.
    if (!submit_and_wait(p, error)) return false;

    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = k_format;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    // Has to be given: a zeroed field does not mean red, green, blue and alpha in their own
    // places.
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MipLevels = 1;
    // Written after the wait. For a replaced texture the slot still described the old resource
    // until now, and no submitted work reads the slot any more.
    p.device->CreateShaderResourceView(resource.get(), &view, cpu_slot(p, t.slot));
    // Moving in releases the resource a replaced texture had before; its view has just been
    // overwritten, so nothing refers to it.
    t.resource = std::move(resource);
    return true;
}

// Compiles one entry point of k_shaders. Returns an empty Com on failure, with the compiler's own
// message appended to the error when there is one. It calls through direct3d() without looking at
// `missing`, because make_device has already refused when a function was not found.
Com<ID3DBlob> compile(const char* entry, const char* target, std::string& error) {
    Com<ID3DBlob> code, log;
    const HRESULT hr = direct3d().compile(k_shaders, std::strlen(k_shaders), "quelvor-panel", nullptr, nullptr, entry,
                                          target, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, code.put(), log.put());
    if (FAILED(hr)) {
        error = "shader: " + hresult_text(entry, hr);
        if (log) error += std::string(": ") + static_cast<const char*>(log->GetBufferPointer());
        // The callers test the blob and not the result code, so it must be empty on failure.
        code.reset();
    }
    return code;
}

// Builds the root signature and the one pipeline. The numbers here have to agree with the shader
// text: constants at b0, the texture at t0, samplers at s0 and s1. paint_draw_data uses the
// parameter order: 0 for the constants, 1 for the texture's table.
bool make_pipeline(D3d12Painter& p, std::string& error) {
    // One descriptor per table, so changing texture means pointing the table at another slot.
    D3D12_DESCRIPTOR_RANGE range{};
    range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    range.NumDescriptors = 1;
    range.BaseShaderRegister = 0;
    D3D12_ROOT_PARAMETER params[2]{};
    params[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    params[0].Constants.ShaderRegister = 0;
    params[0].Constants.Num32BitValues = k_root_constants;
    // Visible to both stages: the vertex shader reads scale and offset, the pixel shader reads
    // nearest.
    params[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    params[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    params[1].DescriptorTable.NumDescriptorRanges = 1;
    params[1].DescriptorTable.pDescriptorRanges = &range;
    params[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    // Both samplers are fixed in the root signature. The shader samples with each and mixes by
    // `nearest`, so 0 gives the filtered texel and 1 the blocky one, without a branch or a second
    // pipeline.
    D3D12_STATIC_SAMPLER_DESC samplers[2]{};
    for (UINT i = 0; i < 2; ++i) {
        D3D12_STATIC_SAMPLER_DESC& s = samplers[i];
        s.Filter = i == 0 ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
        // Clamping stops filtering at a texture's border from mixing in texels of the opposite
        // edge.
        s.AddressU = s.AddressV = s.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
        s.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
        s.MaxLOD = D3D12_FLOAT32_MAX;
        s.ShaderRegister = i;
        s.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    }
    D3D12_ROOT_SIGNATURE_DESC rs{};
    rs.NumParameters = 2;
    rs.pParameters = params;
    rs.NumStaticSamplers = 2;
    rs.pStaticSamplers = samplers;
    // Without this flag, a pipeline that has an input layout cannot be created with this
    // signature.
    rs.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    Com<ID3DBlob> blob, log;
    HRESULT hr = direct3d().serialize_root_signature(&rs, D3D_ROOT_SIGNATURE_VERSION_1, blob.put(), log.put());
    if (SUCCEEDED(hr))
        hr = p.device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                           __uuidof(ID3D12RootSignature), p.root.put_void());
    if (FAILED(hr)) {
        error = "device: " + hresult_text("creating the root signature", hr);
        return false;
    }

    Com<ID3DBlob> vs = compile("vs_main", "vs_4_0", error);
    if (!vs) return false;
    Com<ID3DBlob> ps = compile("ps_main", "ps_4_0", error);
    if (!ps) return false;

    // Names must match the shader's semantics and formats must match the fields of wx::Vertex. The
    // offsets follow the struct by themselves, the formats do not. The colour is four bytes with
    // red lowest: 0xff0000ff is opaque red and reaches the shader as 1, 0, 0, 1.
    const D3D12_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(wx::Vertex, pos), D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(wx::Vertex, uv), D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, offsetof(wx::Vertex, color), D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    };
    D3D12_GRAPHICS_PIPELINE_STATE_DESC pso{};
    pso.pRootSignature = p.root.get();
    pso.VS = {vs->GetBufferPointer(), vs->GetBufferSize()};
    pso.PS = {ps->GetBufferPointer(), ps->GetBufferSize()};
    // Vertex colours and textures are premultiplied, and so is their product.
    D3D12_RENDER_TARGET_BLEND_DESC& blend = pso.BlendState.RenderTarget[0];
    // Source plus destination times (1 - source alpha). Half-covering white is stored as 0.5 with
    // alpha 0.5; over 0.2 it gives 0.5 + 0.2 * 0.5 = 0.6. With SRC_ALPHA as the source factor the
    // alpha would be applied twice and edges would darken.
    blend.BlendEnable = TRUE;
    blend.SrcBlend = D3D12_BLEND_ONE;
    blend.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
    blend.BlendOp = D3D12_BLEND_OP_ADD;
    blend.SrcBlendAlpha = D3D12_BLEND_ONE;
    blend.DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
    blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    blend.LogicOp = D3D12_LOGIC_OP_NOOP;
    blend.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    // The description starts zeroed, and a zero mask would discard each sample.
    pso.SampleMask = UINT_MAX;
    pso.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    // Triangles are drawn whichever way they wind, so the toolkit need not keep to one order.
    pso.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    pso.RasterizerState.DepthClipEnable = TRUE;
    // No depth test: what is drawn later lies on top, so the order of lists and commands is the
    // stacking order.
    pso.DepthStencilState.DepthEnable = FALSE;
    pso.DepthStencilState.StencilEnable = FALSE;
    // The count must equal the number of entries in `layout`.
    pso.InputLayout = {layout, 3};
    pso.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    pso.NumRenderTargets = 1;
    pso.RTVFormats[0] = k_format;
    pso.SampleDesc.Count = 1;
    hr = p.device->CreateGraphicsPipelineState(&pso, __uuidof(ID3D12PipelineState), p.pipeline.put_void());
    if (FAILED(hr)) {
        error = "device: " + hresult_text("creating the pipeline", hr);
        return false;
    }
    return true;
}

// Keeps ASCII and turns each other UTF-16 unit into one question mark: "Café" becomes "Caf?". A
// character stored as a surrogate pair gives two.
std::string narrow(const wchar_t* w) {
    std::string s;
    for (; *w != 0; ++w) s += *w < 0x80 ? static_cast<char>(*w) : '?';
    return s;
}

// The name SetName gave an object.
std::string name_of(ID3D12Object* object) {
    if (object == nullptr) return {};
    wchar_t name[64] = {};
    UINT size = static_cast<UINT>(sizeof name - sizeof name[0]);  // the last one stays the terminator
    // The array starts zeroed and the size passed leaves out its last element, so the text is
    // terminated whatever is stored. An object without a name, or with one too long for the
    // buffer, gives an empty string.
    if (FAILED(object->GetPrivateData(k_debug_object_name_w, &size, name))) return {};
    return narrow(name);
}

// What kind of adapter a device was made on: software and remote (virtual)
// adapters say so; of the others, those sharing the system's memory (UMA)
// are integrated GPUs and the rest discrete, unless the device cannot tell.
AdapterKind kind_of(const DXGI_ADAPTER_DESC1& desc, ID3D12Device& device) {
    // The flags are tested before the memory question: a software adapter may well report shared
    // memory and would otherwise pass for an integrated GPU.
    if ((desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0) return AdapterKind::software;
    if ((desc.Flags & DXGI_ADAPTER_FLAG_REMOTE) != 0) return AdapterKind::virtual_gpu;
    D3D12_FEATURE_DATA_ARCHITECTURE arch{};
    if (FAILED(device.CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &arch, sizeof arch))) return AdapterKind::other;
    return arch.UMA ? AdapterKind::integrated_gpu : AdapterKind::discrete_gpu;
}

// The device on the first adapter in the low-power order (adapter_order.h)
// among those that make one; then on the system's default adapter, which
// some implementations give without listing it.
bool make_device(D3d12Painter& p, std::string& error) {
    // Fills p.device and p.adapter or leaves an error. It makes a device on each listed adapter
    // first, since kind_of needs one to tell integrated from discrete, and then keeps a single
    // one.
    const Direct3d& d3d = direct3d();
    if (!d3d.missing.empty()) {
        error = "adapter: no Direct3D 12 here (" + d3d.missing + ")";
        return false;
    }
    struct Candidate {
        Com<ID3D12Device> device;
        std::string name;
    };
    // `candidates` and `kinds` run in parallel: entry i of one belongs to entry i of the other.
    // Both grow only after a device was made, so the index that adapter_try_order returns fits
    // either.
    std::vector<Candidate> candidates;
    std::vector<AdapterKind> kinds;
    // Counts the adapters that could be described, whether or not they made a device. It serves
    // only to choose the wording of the error at the end.
    std::size_t listed = 0;
    HRESULT last = DXGI_ERROR_NOT_FOUND;
    Com<IDXGIFactory1> factory;
    // A factory that cannot be made is not an error yet: the list stays empty and the default
    // adapter below gets its try.
    if (SUCCEEDED(d3d.create_dxgi_factory1(__uuidof(IDXGIFactory1), factory.put_void()))) {
        for (UINT i = 0;; ++i) {
            Com<IDXGIAdapter1> a;
            if (factory->EnumAdapters1(i, a.put()) == DXGI_ERROR_NOT_FOUND) break;
            DXGI_ADAPTER_DESC1 d{};
            if (FAILED(a->GetDesc1(&d))) continue;
            ++listed;
            Candidate c;
            last = d3d.create_device(a.get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), c.device.put_void());
            if (FAILED(last)) continue;  // this adapter cannot run the editor
            kinds.push_back(kind_of(d, *c.device.get()));
            c.name = narrow(d.Description);
            candidates.push_back(std::move(c));
        }
    }
    if (!candidates.empty()) {
        Candidate& first = candidates[adapter_try_order(kinds).front()];
        p.device = std::move(first.device);
        p.adapter = std::move(first.name);
        return true;  // the other devices go with `candidates`
    }
    // A null adapter asks for the system's default. This also runs when adapters were listed but
    // none of them made a device.
    last = d3d.create_device(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), p.device.put_void());
    if (SUCCEEDED(last)) {
        p.adapter = "default adapter";
        return true;
    }
    // The prefix tells two cases apart: "adapter:" when no adapter was found at all, "device:"
    // when there was one but no device came of it. The code shown is that of the default adapter's
    // attempt.
    error = listed == 0 ? "adapter: " + hresult_text("D3D12CreateDevice on the default adapter", last)
                        : "device: " + hresult_text("D3D12CreateDevice", last);
    return false;
}

// Waits for everything submitted; false, with the reason, when it does not finish.
bool wait_idle(D3d12Painter& p, std::string& error) {
    // A painter given up halfway through creation may lack these. Without them nothing was
    // submitted through the fence, so it counts as idle.
    if (!p.queue || !p.fence || p.fence_event == nullptr) return true;
    // Signals a fresh value behind everything queued and waits for it. Unlike submit_and_wait it
    // neither touches the command list nor marks the painter broken, so it may be called between
    // frames.
    const UINT64 value = ++p.fence_value;
    HRESULT hr = p.queue->Signal(p.fence.get(), value);
    if (SUCCEEDED(hr) && p.fence->GetCompletedValue() < value) {
        hr = p.fence->SetEventOnCompletion(value, p.fence_event);
        if (SUCCEEDED(hr) && WaitForSingleObject(p.fence_event, k_idle_timeout_ms) != WAIT_OBJECT_0) {
            error = "no answer within 10 s";
            return false;
        }
    }
    if (FAILED(hr)) {
        error = hresult_text("signalling the fence", hr);
        return false;
    }
    return true;
}

// The render target and its read-back buffer at this size.
bool ensure_target(D3d12Painter& p, int width, int height, std::string& error) {
    // The usual case: the size is unchanged and the last target is drawn over.
    if (p.target && p.width == width && p.height == height) return true;
    // The old pair goes before the new one is made, so the two sizes do not take memory together.
    // `painted` falls with them, as the new target has no picture yet.
    p.target.reset();
    p.readback.reset();
    p.painted = false;
    const D3D12_HEAP_PROPERTIES gpu = heap(D3D12_HEAP_TYPE_DEFAULT);
    const D3D12_RESOURCE_DESC desc = texture_desc(width, height, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    // Made in the render-target state, which is its resting state: painting and presenting both
    // move it to copy source and back again.
    HRESULT hr = p.device->CreateCommittedResource(&gpu, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                   nullptr, __uuidof(ID3D12Resource), p.target.put_void());
    if (FAILED(hr)) {
        error = hresult_text("creating the render target", hr);
        return false;
    }
    const D3D12_HEAP_PROPERTIES back = heap(D3D12_HEAP_TYPE_READBACK);
    const D3D12_RESOURCE_DESC rb = buffer_desc(static_cast<UINT64>(pitch_of(width)) * static_cast<UINT64>(height));
    // A buffer in a read-back heap must be created as a copy destination and stays one for life,
    // so no barrier is recorded for it.
    hr = p.device->CreateCommittedResource(&back, D3D12_HEAP_FLAG_NONE, &rb, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                           __uuidof(ID3D12Resource), p.readback.put_void());
    if (FAILED(hr)) {
        // Without this the size check at the top could later accept a target that has no read-back
        // buffer.
        p.target.reset();
        error = hresult_text("creating the read-back buffer", hr);
        return false;
    }
    // The target heap has one descriptor, overwritten for each new target. No submitted frame
    // needs the old one, as each paint has waited for its own.
    p.device->CreateRenderTargetView(p.target.get(), nullptr, p.rtv_heap->GetCPUDescriptorHandleForHeapStart());
    p.width = width;
    p.height = height;
    return true;
}

bool ensure_geometry(D3d12Painter& p, UINT64 size, std::string& error) {
    if (p.geometry && p.geometry_size >= size) return true;
    // At least 1 MiB and at least double the last size, so a slowly growing interface does not
    // reallocate each frame. With 1 MiB held, a need of 1.2 MiB gives 2 MiB; a need of 5 MiB then
    // gives 5, as doubling yields only 4.
    UINT64 grown = std::max<UINT64>(size, 1u << 20);
    grown = std::max(grown, p.geometry_size * 2);
    // The old contents are not carried over, because a frame writes all its geometry after this
    // call. The frame before has finished, so the GPU no longer reads the old buffer.
    p.geometry.reset();
    p.geometry_size = 0;
    const D3D12_HEAP_PROPERTIES up = heap(D3D12_HEAP_TYPE_UPLOAD);
    const D3D12_RESOURCE_DESC desc = buffer_desc(grown);
    const HRESULT hr = p.device->CreateCommittedResource(&up, D3D12_HEAP_FLAG_NONE, &desc,
                                                         D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                         __uuidof(ID3D12Resource), p.geometry.put_void());
    if (FAILED(hr)) {
        error = hresult_text("creating the vertex buffer", hr);
        return false;
    }
    p.geometry_size = grown;
    return true;
}

}  // namespace

D3d12Painter* create_d3d12_painter(std::string& error) {
    // Owned here until the last line, so an early return releases the objects made so far.
    auto p = std::make_unique<D3d12Painter>();
    if (!make_device(*p, error)) return nullptr;
    // Returns a null pointer constant, so a failing step can record its reason and leave in one
    // statement.
    auto fail = [&error](const char* what, HRESULT hr) {
        error = "device: " + hresult_text(what, hr);
        return nullptr;
    };
    D3D12_COMMAND_QUEUE_DESC qd{};
    qd.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    HRESULT hr = p->device->CreateCommandQueue(&qd, __uuidof(ID3D12CommandQueue), p->queue.put_void());
    if (FAILED(hr)) return fail("creating the queue", hr);
    hr = p->device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                           p->allocator.put_void());
    if (FAILED(hr)) return fail("creating the command allocator", hr);
    // A new list is already open, so the first texture upload can record without a Reset.
    hr = p->device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, p->allocator.get(), nullptr,
                                      __uuidof(ID3D12GraphicsCommandList), p->list.put_void());
    if (FAILED(hr)) return fail("creating the command list", hr);
    // Debuggers and the debug layer show the panel's work under its name.
    p->device->SetName(k_label);
    p->queue->SetName(k_label);
    p->allocator->SetName(k_label);
    p->list->SetName(k_label);
    hr = p->device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), p->fence.put_void());
    if (FAILED(hr)) return fail("creating the fence", hr);
    // The second argument, FALSE, makes it auto-reset: a wait that succeeds clears it, ready for
    // the next value.
    p->fence_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (p->fence_event == nullptr) return fail("creating the fence event", HRESULT_FROM_WIN32(GetLastError()));

    D3D12_DESCRIPTOR_HEAP_DESC sd{};
    sd.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    sd.NumDescriptors = k_descriptors;
    // Needed for a heap that shaders read through descriptor tables. The render target heap below
    // is used by the CPU handle alone and goes without.
    sd.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    hr = p->device->CreateDescriptorHeap(&sd, __uuidof(ID3D12DescriptorHeap), p->srv_heap.put_void());
    if (FAILED(hr)) return fail("creating the texture descriptors", hr);
    p->srv_step = p->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // Pushed from 4095 down to 1, so that pop_back hands out 1 first. Slot 0 is left out for the
    // white texel; stopping at 1 also keeps the unsigned counter from wrapping.
    for (UINT s = k_descriptors - 1; s >= 1; --s) p->free_slots.push_back(s);
    D3D12_DESCRIPTOR_HEAP_DESC rd{};
    rd.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    rd.NumDescriptors = 1;
    hr = p->device->CreateDescriptorHeap(&rd, __uuidof(ID3D12DescriptorHeap), p->rtv_heap.put_void());
    if (FAILED(hr)) return fail("creating the target descriptor", hr);

    if (!make_pipeline(*p, error)) return nullptr;
    // What a command whose texture is not loaded samples.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    std::string why;
    // `white` keeps its default slot 0. It must be filled before the first paint, since a command
    // whose texture is unknown binds it.
    if (!fill_texture(*p, p->white, 1, 1, white, why)) {
        error = "device: " + why;
        return nullptr;
    }
    // One red pixel through the white texel over black: a device that cannot
    // bind the texture's descriptor table gives black.
    const wx::Vertex corners[4] = {{{0, 0}, {0, 0}, 0xff0000ffu}, {{1, 0}, {1, 0}, 0xff0000ffu},
                                   {{1, 1}, {1, 1}, 0xff0000ffu}, {{0, 1}, {0, 1}, 0xff0000ffu}};
    // Two triangles that cover the one pixel of the test.
    const std::uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
    // The command asks for texture 0, and `textures` is still empty, so paint_draw_data falls back
    // to the white texel. The test thereby goes through the same upload, binding, drawing and
    // copying as a real frame.
    wx::DrawData probe;
    probe.display_size = {1, 1};
    probe.lists.push_back({corners, triangles, {wx::DrawCommand{{{0, 0}, {1, 1}}, 0, 0, 0, 6}}});
    D3d12Picture pixel;
    if (!paint_draw_data(*p, probe, 1, 1, wx::Color{0, 0, 0, 255}, why) || !read_back(*p, pixel, why)) {
        error = "device: " + why;
        return nullptr;
    }
    // White times red should give 255, 0, 0; a few steps of rounding are allowed. A texture that
    // reads as zero contributes nothing over the black background, so red comes back as 0 and the
    // device is refused.
    if (pixel.rgba[0] < 250 || pixel.rgba[1] > 5 || pixel.rgba[2] > 5) {
        const std::string got = std::to_string(pixel.rgba[0]) + ", " + std::to_string(pixel.rgba[1]) + ", " +
                                std::to_string(pixel.rgba[2]);
        error = "device: a textured test pixel came back as " + got +
                " in place of 255, 0, 0 (the device does not bind descriptor tables)";
        return nullptr;
    }
    // From here the caller owns the painter and must end it with destroy_d3d12_painter, which
    // waits for the GPU; a plain delete would not.
    return p.release();
}

void destroy_d3d12_painter(D3d12Painter* p) {
    if (p == nullptr) return;
    std::string error;
    if (!wait_idle(*p, error)) {
        // Releasing what the GPU may still read could crash the host; keep it.
        std::fprintf(stderr, "quelvor: plugin window: GPU did not go idle (%s); leaving its objects behind\n",
                     error.c_str());
        // Each Com member has to be dropped here, or `delete p` would release it. A new Com member
        // of the painter needs its line in this list.
        p->device.leak();
        p->queue.leak();
        p->allocator.leak();
        p->list.leak();
        p->fence.leak();
        p->root.leak();
        p->pipeline.leak();
        p->srv_heap.leak();
        p->rtv_heap.leak();
        p->target.leak();
        p->readback.leak();
        p->geometry.leak();
        p->white.resource.leak();
        for (auto& [id, t] : p->textures) t.resource.leak();
        // Left open on purpose: the fence may still set it when the GPU gets there.
        p->fence_event = nullptr;
        delete p;
        return;
    }
    // The GPU is idle, so the fence has no wait outstanding on this event.
    if (p->fence_event != nullptr) CloseHandle(p->fence_event);
    delete p;
}

bool upload_textures(D3d12Painter& p, const std::vector<wx::TextureImage>& set, std::string& error) {
    if (!usable(p, error)) return false;
    // One wait covers all replacements of this call, since fill_texture waits for its own work.
    bool waited = false;
    for (const auto& img : set) {
        // Images without pixels, or with fewer bytes than their size calls for, are skipped and
        // the rest go on: 2 x 2 needs 16 bytes. The sizes are widened before multiplying, so large
        // ones do not overflow an int.
        if (img.width <= 0 || img.height <= 0 || !img.rgba ||
            img.rgba->size() < static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4)
            continue;
        if (img.width > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION || img.height > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION)
            continue;  // larger than any device takes
        auto it = p.textures.find(img.id);
        if (it == p.textures.end()) {
            if (p.free_slots.empty()) {
                error = "more textures than the painter has descriptors for";
                return false;
            }
            D3d12Painter::Texture t;
            // A new id takes a free slot and keeps it through later replacements; free_textures
            // gives it back.
            t.slot = p.free_slots.back();
            p.free_slots.pop_back();
            it = p.textures.emplace(img.id, std::move(t)).first;
        } else if (!waited) {
            // A replaced texture may still be read by the frame before.
            if (!wait_idle(p, error)) return false;
            waited = true;
        }
        it->second.linear = img.linear;
        // On failure the slot returns to the stack and the entry goes, also when it was a
        // replacement. Commands naming the id then draw with the white texel. Images handled
        // earlier in the call stay loaded.
        if (!fill_texture(p, it->second, img.width, img.height, img.rgba->data(), error)) {
            p.free_slots.push_back(it->second.slot);
            p.textures.erase(it);
            return false;
        }
    }
    return true;
}

void free_textures(D3d12Painter& p, const std::vector<wx::TextureId>& ids) {
    // Returns before the wait, so a frame that frees nothing costs nothing.
    if (ids.empty()) return;
    std::string error;
    if (!wait_idle(p, error)) return;  // still in use: kept until the painter goes
    for (wx::TextureId id : ids) {
        auto it = p.textures.find(id);
        // Unknown ids are passed over. An id listed twice is found only the first time, so its
        // slot is not pushed twice and cannot end up with two textures.
        if (it == p.textures.end()) continue;
        // Read before the erase, which destroys the entry the iterator points to.
        p.free_slots.push_back(it->second.slot);
        p.textures.erase(it);
    }
}

// Textures the toolkit uploaded; the white texel is kept apart and not counted.
std::size_t texture_count(const D3d12Painter& p) { return p.textures.size(); }

std::string adapter_name(const D3d12Painter& p) { return p.adapter; }

// Asks the objects themselves instead of returning k_label, so the answer shows whether the names
// were really set. The order is device, queue, allocator, list.
D3d12Labels object_labels(const D3d12Painter& p) {
    return {name_of(p.device.get()), name_of(p.queue.get()), name_of(p.allocator.get()), name_of(p.list.get())};
}

bool paint_draw_data(D3d12Painter& p, const wx::DrawData& data, int width, int height, wx::Color bg,
                     std::string& error) {
    if (!usable(p, error)) return false;
    // Checked before anything is allocated or recorded, so a refused size leaves the last frame
    // and its target as they were.
    if (width <= 0 || height <= 0 || width > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        height > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
        error = "no target of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    if (!ensure_target(p, width, height, error)) return false;

    // Every list's vertices, then every list's indices, in one buffer.
    UINT64 vertex_bytes = 0, index_bytes = 0;
    for (const wx::DrawList& l : data.lists) {
        vertex_bytes += l.vertices.size_bytes();
        index_bytes += l.indices.size_bytes();
    }
    // Rounded up to a multiple of 4, so the 16-bit indices start aligned: 62 bytes of vertices put
    // them at (62 + 3) & ~3 = 64.
    const UINT64 index_start = (vertex_bytes + 3) & ~UINT64{3};
    // Where each list begins, counted in vertices and in indices. Both stay empty when the frame
    // has no geometry, which is what the drawing part below tests.
    std::vector<UINT> first_vertex, first_index;
    if (vertex_bytes > 0 && index_bytes > 0) {
        if (!ensure_geometry(p, index_start + index_bytes, error)) return false;
        void* mapped = nullptr;
        // Writing over the last frame's geometry is fine because that frame was waited for.
        const HRESULT hr = p.geometry->Map(0, nullptr, &mapped);
        if (FAILED(hr)) {
            error = hresult_text("mapping the vertex buffer", hr);
            return false;
        }
        auto* bytes = static_cast<std::uint8_t*>(mapped);
        UINT64 v = 0, i = index_start;
        for (const wx::DrawList& l : data.lists) {
            // One entry per list, empty lists included, so that the list's index finds it. Lists
            // of 100 and 50 vertices with 300 and 150 indices give first vertices 0 and 100 and
            // first indices 0 and 300.
            first_vertex.push_back(static_cast<UINT>(v / sizeof(wx::Vertex)));
            first_index.push_back(static_cast<UINT>((i - index_start) / sizeof(std::uint16_t)));
            // An empty list may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (!l.vertices.empty()) std::memcpy(bytes + v, l.vertices.data(), l.vertices.size_bytes());
            if (!l.indices.empty()) std::memcpy(bytes + i, l.indices.data(), l.indices.size_bytes());
            v += l.vertices.size_bytes();
            i += l.indices.size_bytes();
        }
        p.geometry->Unmap(0, nullptr);
    }

    ID3D12GraphicsCommandList* cl = p.list.get();
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = p.rtv_heap->GetCPUDescriptorHandleForHeapStart();
    // The list was reopened without any state, so target, viewport, heap, pipeline and buffers are
    // set anew in each frame.
    cl->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    // A translucent background still clears to an opaque colour of its stored channels.
    const float clear[4] = {bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f};
    // Clears the whole target, as no rectangles are given. A frame without geometry is thus still
    // a valid picture in the background colour.
    cl->ClearRenderTargetView(rtv, clear, 0, nullptr);

    if (!first_vertex.empty()) {
        // A missing or negative scale counts as one pixel per point.
        const float ppp = data.pixels_per_point > 0.0f ? data.pixels_per_point : 1.0f;
        const float r = static_cast<float>(width) / ppp, b = static_cast<float>(height) / ppp;
        // Maps points to -1..1 with y turned over. A target of 800 x 600 at 2 pixels per point is
        // 400 x 300 points: x = 400 gives 400 * 2 / 400 - 1 = 1, the right edge; y = 0 gives 1,
        // the top, and y = 300 gives -1.
        const RootConstants rc{{2.0f / r, -2.0f / b}, {-1.0f, 1.0f}, 0.0f};
        D3D12_VIEWPORT vp{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
        cl->RSSetViewports(1, &vp);
        ID3D12DescriptorHeap* heaps[] = {p.srv_heap.get()};
        // The heap has to be set before a table pointing into it, and the root signature before
        // its constants and table, because setting a different signature discards them.
        cl->SetDescriptorHeaps(1, heaps);
        cl->SetPipelineState(p.pipeline.get());
        cl->SetGraphicsRootSignature(p.root.get());
        cl->SetGraphicsRoot32BitConstants(0, k_root_constants, &rc, 0);
        cl->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const D3D12_GPU_VIRTUAL_ADDRESS base = p.geometry->GetGPUVirtualAddress();
        // One view over the vertices of all lists. Each draw adds its list's first vertex, so the
        // 16-bit indices count within a list and the frame as a whole may hold more than 65536
        // vertices.
        D3D12_VERTEX_BUFFER_VIEW vbv{base, static_cast<UINT>(vertex_bytes), sizeof(wx::Vertex)};
        D3D12_INDEX_BUFFER_VIEW ibv{base + index_start, static_cast<UINT>(index_bytes), DXGI_FORMAT_R16_UINT};
        cl->IASetVertexBuffers(0, 1, &vbv);
        cl->IASetIndexBuffer(&ibv);
        // Null at first, so the first draw sets both the sampler choice and the table.
        const D3d12Painter::Texture* bound = nullptr;
        for (std::size_t li = 0; li < data.lists.size(); ++li) {
            const wx::DrawList& list = data.lists[li];
            for (const wx::DrawCommand& cmd : list.commands) {
                const PixelRect sc = command_scissor(cmd, ppp, width, height);
                // An empty clip shows nothing, and fewer than three indices make no triangle.
                if (sc.empty() || cmd.index_count < 3) continue;
                // Commands reaching past their list's indices draw nothing, as on the CPU.
                if (std::uint64_t(cmd.index_offset) + cmd.index_count > list.indices.size()) continue;
                const D3D12_RECT rect{sc.x0, sc.y0, sc.x1, sc.y1};
                cl->RSSetScissorRects(1, &rect);
                auto it = p.textures.find(cmd.texture);
                const D3d12Painter::Texture& t = it == p.textures.end() ? p.white : it->second;
                if (&t != bound) {
                    // Rewrites word 4, `nearest`. The call takes raw 32-bit words, so the float's
                    // bits are passed; converting 1.0f to an integer would give the shader a tiny
                    // number near 0.
                    cl->SetGraphicsRoot32BitConstant(0, std::bit_cast<UINT>(t.linear ? 0.0f : 1.0f), 4);
                    cl->SetGraphicsRootDescriptorTable(1, gpu_slot(p, t.slot));
                    bound = &t;
                }
                // The count is cut to whole triangles: 8 indices draw 6. With the second list
                // starting at index 300, an index_offset of 6 begins at 306. The base vertex is
                // added to each index by the GPU.
                cl->DrawIndexedInstanced(cmd.index_count / 3 * 3, 1, first_index[li] + cmd.index_offset,
                                         static_cast<INT>(first_vertex[li] + cmd.vertex_offset), 0);
            }
        }
    }

    // Copied out with the frame, so that reading back needs no GPU work.
    D3D12_RESOURCE_BARRIER b =
        transition(p.target.get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    cl->ResourceBarrier(1, &b);
    D3D12_TEXTURE_COPY_LOCATION dst{};
    dst.pResource = p.readback.get();
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.PlacedFootprint.Footprint.Format = k_format;
    dst.PlacedFootprint.Footprint.Width = static_cast<UINT>(width);
    dst.PlacedFootprint.Footprint.Height = static_cast<UINT>(height);
    dst.PlacedFootprint.Footprint.Depth = 1;
    // Must be the pitch for which ensure_target sized the buffer and by which read_back steps.
    dst.PlacedFootprint.Footprint.RowPitch = pitch_of(width);
    D3D12_TEXTURE_COPY_LOCATION src{};
    src.pResource = p.target.get();
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    cl->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    // Back to the resting state that the next paint, or present_d3d12, names as its starting
    // point.
    b = transition(p.target.get(), D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    cl->ResourceBarrier(1, &b);
    if (!submit_and_wait(p, error)) return false;
    // Set after the wait, so a picture counts as painted only when its copy is complete.
    p.painted = true;
    return true;
}

bool read_back(D3d12Painter& p, D3d12Picture& picture, std::string& error) {
    if (!p.painted) {
        error = "nothing painted yet";
        return false;
    }
    void* mapped = nullptr;
    // Tells the driver which bytes the CPU is going to read, so that they are up to date in the
    // mapping.
    const D3D12_RANGE all{0, static_cast<SIZE_T>(pitch_of(p.width)) * static_cast<SIZE_T>(p.height)};
    const HRESULT hr = p.readback->Map(0, &all, &mapped);
    if (FAILED(hr)) {
        error = hresult_text("mapping the read-back buffer", hr);
        return false;
    }
    picture.width = p.width;
    picture.height = p.height;
    const std::size_t row = static_cast<std::size_t>(p.width) * 4;
    // The result has no padding. For a width of 100, 400 bytes of each 512-byte row are taken.
    picture.rgba.resize(row * static_cast<std::size_t>(p.height));
    const UINT pitch = pitch_of(p.width);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(picture.rgba.data() + static_cast<std::size_t>(y) * row,
                    static_cast<const std::uint8_t*>(mapped) + static_cast<std::size_t>(y) * pitch, row);
    // An empty range says that the CPU wrote nothing.
    const D3D12_RANGE none{0, 0};
    p.readback->Unmap(0, &none);
    return true;
}

// ---- presenting in a window ----------------------------------------------------

struct D3d12SwapChain {
    // Version 3 is the interface that has GetCurrentBackBufferIndex.
    Com<IDXGISwapChain3> chain;
    // The size of the back buffers. present_d3d12 compares it with the painter's target and
    // resizes when they differ.
    int width = 0, height = 0;
};

D3d12SwapChain* create_d3d12_swap_chain(D3d12Painter& p, void* window, int width, int height, std::string& error) {
    if (!usable(p, error)) return nullptr;
    // A factory of its own, since make_device keeps none. Version 2 is what CreateSwapChainForHwnd
    // belongs to.
    Com<IDXGIFactory2> factory;
    HRESULT hr = direct3d().create_dxgi_factory1(__uuidof(IDXGIFactory2), factory.put_void());
    if (FAILED(hr)) {
        error = hresult_text("swap chain: creating the DXGI factory", hr);
        return nullptr;
    }
    DXGI_SWAP_CHAIN_DESC1 desc{};
    // A size of 0 would make DXGI take the window's own, and the size stored below would then be
    // wrong.
    desc.Width = static_cast<UINT>(std::max(width, 1));
    desc.Height = static_cast<UINT>(std::max(height, 1));
    desc.Format = k_format;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;  // at most two frames queued
    desc.Scaling = DXGI_SCALING_STRETCH;
    // The flip model needs two buffers or more and no multisampling, which the lines above
    // provide.
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    Com<IDXGISwapChain1> chain1;
    // With Direct3D 12 the first argument is the command queue, not the device: presents are
    // queued behind the work submitted there.
    hr = factory->CreateSwapChainForHwnd(p.queue.get(), static_cast<HWND>(window), &desc, nullptr, nullptr,
                                         chain1.put());
    if (FAILED(hr)) {
        error = hresult_text("swap chain: creating it on the window", hr);
        return nullptr;
    }
    // The host owns the window's keys: no Alt+Enter full screen here.
    factory->MakeWindowAssociation(static_cast<HWND>(window), DXGI_MWA_NO_ALT_ENTER);
    auto s = std::make_unique<D3d12SwapChain>();
    hr = chain1->QueryInterface(__uuidof(IDXGISwapChain3), s->chain.put_void());
    if (FAILED(hr)) {
        error = hresult_text("swap chain: asking for version 3", hr);
        return nullptr;
    }
    s->width = static_cast<int>(desc.Width);
    s->height = static_cast<int>(desc.Height);
    return s.release();
}

void destroy_d3d12_swap_chain(D3d12SwapChain* s) { delete s; }

bool present_d3d12(D3d12Painter& p, D3d12SwapChain& s, std::string& error) {
    if (!usable(p, error)) return false;
    if (!p.painted) {
        error = "nothing painted yet";
        return false;
    }
    // The copy below needs both sides equal in size. Count 0 and the unknown format keep what the
    // chain has, and the new size is stored only when the resize succeeded.
    if (s.width != p.width || s.height != p.height) {
        // No back buffer is referenced here between frames, so they can be resized at once.
        const HRESULT hr = s.chain->ResizeBuffers(0, static_cast<UINT>(p.width), static_cast<UINT>(p.height),
                                                  DXGI_FORMAT_UNKNOWN, 0);
        if (FAILED(hr)) {
            error = hresult_text("resizing the swap chain", hr);
            return false;
        }
        s.width = p.width;
        s.height = p.height;
    }
    // A local reference, gone when this function returns. One kept beyond it would make the next
    // ResizeBuffers fail.
    Com<ID3D12Resource> back;
    // With the flip model the current buffer changes at each present, so it is asked for every
    // time.
    HRESULT hr = s.chain->GetBuffer(s.chain->GetCurrentBackBufferIndex(), __uuidof(ID3D12Resource), back.put_void());
    if (FAILED(hr)) {
        error = hresult_text("getting the back buffer", hr);
        return false;
    }
    ID3D12GraphicsCommandList* cl = p.list.get();
    // Both resources change state in one call. The target returns to render target and the back
    // buffer to present afterwards; Present requires that state.
    D3D12_RESOURCE_BARRIER to_copy[2] = {
        transition(p.target.get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE),
        transition(back.get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_DEST)};
    cl->ResourceBarrier(2, to_copy);
    cl->CopyResource(back.get(), p.target.get());
    D3D12_RESOURCE_BARRIER back_again[2] = {
        transition(p.target.get(), D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET),
        transition(back.get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PRESENT)};
    cl->ResourceBarrier(2, back_again);
    // The copy is submitted and finished before Present, so the buffer shown holds the whole
    // frame, and the list is open again for the next one.
    if (!submit_and_wait(p, error)) return false;
    // Paced by the frame timer, never by the display.
    hr = s.chain->Present(0, 0);
    if (FAILED(hr)) {
        error = hresult_text("presenting", hr);
        return false;
    }
    return true;
}

}  // namespace quelvor::gui
