// The part of the standard WebGPU C API that QORM calls, declared by hand.
//
// The Dawn library we link (libwebgpu_wrapper.so) ships no header, so this
// file declares the types and `wgpu*` entry points the program uses, with the
// standard names, member order, enum values and defaults of the WebGPU C API.
// Only what the program needs is here; add declarations as needed, keeping
// the standard layout (members in order, plain C alignment).
//
// [SECTION] Basic types and constants
// [SECTION] Object handles
// [SECTION] Enums
// [SECTION] Bit flags
// [SECTION] Callbacks and callback infos
// [SECTION] Structs
// [SECTION] Functions
//
// Notes on the linked Dawn build (checked on lavapipe by tests/webgpu):
// - WGPUTextureFormat uses the numbering of this Dawn build, which predates
//   the 16-bit normalised formats of the newer standard tables; the values
//   below are the ones this library accepts (e.g. RGBA8Unorm = 0x12,
//   BGRA8Unorm = 0x17).
// - Structs that Dawn fills (WGPULimits, WGPUAdapterInfo,
//   WGPUSurfaceCapabilities) are checked in the tests not to be written past.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// [SECTION] Basic types and constants ----------------------------------------

typedef uint32_t WGPUBool;   // 0 or 1
// The 64-bit width is part of the struct layouts: a usage or visibility member is 8-byte aligned.
// In WGPUBindGroupLayoutEntry, `visibility` therefore sits at offset 16, after the 4-byte
// `binding` at 8 and 4 bytes of padding.
typedef uint64_t WGPUFlags;  // every bit set type below

// The all-ones constants here stand for "not given" in places where 0 is a real value or an
// invalid one. Zero-initialising a struct does not produce them, so members that need one must be
// set by hand. This one selects all layers from baseArrayLayer on.
constexpr uint32_t WGPU_ARRAY_LAYER_COUNT_UNDEFINED = UINT32_MAX;
// A stride may be left undefined only when the copy does not need it, for example bytesPerRow for
// a single row.
constexpr uint32_t WGPU_COPY_STRIDE_UNDEFINED = UINT32_MAX;
constexpr uint32_t WGPU_DEPTH_SLICE_UNDEFINED = UINT32_MAX;
// In a device's required limits, a member with this value makes no demand and the default limit
// applies.
constexpr uint32_t WGPU_LIMIT_U32_UNDEFINED = UINT32_MAX;
// For the 64-bit members of WGPULimits. The 32-bit constant would widen to 4294967295 there and
// count as a real request for that many bytes.
constexpr uint64_t WGPU_LIMIT_U64_UNDEFINED = UINT64_MAX;
constexpr uint32_t WGPU_MIP_LEVEL_COUNT_UNDEFINED = UINT32_MAX;
// Leaves out one of the two timestamps of a pass; index 0 would be the first query of the set.
constexpr uint32_t WGPU_QUERY_SET_INDEX_UNDEFINED = UINT32_MAX;
// to_string compares a length with this value before using it as a byte count; constructing a
// string of SIZE_MAX bytes would fail.
constexpr size_t WGPU_STRLEN = SIZE_MAX;
// Maps from the given offset to the end of the buffer. It is a size_t like the size parameters of
// the mapping functions, while WGPU_WHOLE_SIZE serves the uint64_t sizes of bindings and buffer
// clears.
constexpr size_t WGPU_WHOLE_MAP_SIZE = SIZE_MAX;
constexpr uint64_t WGPU_WHOLE_SIZE = UINT64_MAX;

// A string with a length; length WGPU_STRLEN means NUL-terminated and
// {nullptr, WGPU_STRLEN} is the null string.
typedef struct WGPUStringView {
  // Borrowed, and not necessarily NUL-terminated: view() passes the pointer of a std::string_view,
  // which may end in the middle of a longer string. Readers must stop at `length`.
  const char* data;
  size_t length;
} WGPUStringView;

// Declared ahead of its definition because the definition needs WGPUSType, while other
// declarations only need the pointer.
typedef struct WGPUChainedStruct WGPUChainedStruct;

// [SECTION] Object handles -----------------------------------------------------

typedef struct WGPUAdapterImpl* WGPUAdapter;
// Handles are pointers to distinct struct types that have no definition here, so passing a buffer
// where a texture is expected does not compile. Objects are reference counted: a create call hands
// out one reference, AddRef adds one and Release gives one up.
typedef struct WGPUBindGroupImpl* WGPUBindGroup;
typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
typedef struct WGPUBufferImpl* WGPUBuffer;
// Good for a single submit; recording the same work again takes a new encoder.
typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUComputePassEncoderImpl* WGPUComputePassEncoder;
typedef struct WGPUComputePipelineImpl* WGPUComputePipeline;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
typedef struct WGPUQuerySetImpl* WGPUQuerySet;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPURenderPassEncoderImpl* WGPURenderPassEncoder;
typedef struct WGPURenderPipelineImpl* WGPURenderPipeline;
typedef struct WGPUSamplerImpl* WGPUSampler;
typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

// [SECTION] Enums (32-bit; 0 usually means "undefined", i.e. the default) ------

typedef enum WGPUAdapterType {
  WGPUAdapterType_DiscreteGPU = 1,
  WGPUAdapterType_IntegratedGPU = 2,
  WGPUAdapterType_CPU = 3,
  WGPUAdapterType_Unknown = 4,
  // The large enumerator forces a 32-bit representation. The struct layouts below count on 4-byte
  // enums, so an enum added here needs its own Force32 member.
  WGPUAdapterType_Force32 = 0x7FFFFFFF
} WGPUAdapterType;

typedef enum WGPUAddressMode {
  WGPUAddressMode_Undefined = 0,
  WGPUAddressMode_ClampToEdge = 1,
  WGPUAddressMode_Repeat = 2,
  WGPUAddressMode_MirrorRepeat = 3,
  WGPUAddressMode_Force32 = 0x7FFFFFFF
} WGPUAddressMode;

typedef enum WGPUBackendType {
  // As 0, this is what zero-initialised adapter options hold, and it leaves the choice of backend
  // to the library.
  WGPUBackendType_Undefined = 0,
  WGPUBackendType_Null = 1,
  WGPUBackendType_WebGPU = 2,
  WGPUBackendType_D3D11 = 3,
  WGPUBackendType_D3D12 = 4,
  WGPUBackendType_Metal = 5,
  WGPUBackendType_Vulkan = 6,
  WGPUBackendType_OpenGL = 7,
  WGPUBackendType_OpenGLES = 8,
  WGPUBackendType_Force32 = 0x7FFFFFFF
} WGPUBackendType;

typedef enum WGPUBlendFactor {
  WGPUBlendFactor_Undefined = 0,
  WGPUBlendFactor_Zero = 1,
  WGPUBlendFactor_One = 2,
  WGPUBlendFactor_Src = 3,
  WGPUBlendFactor_OneMinusSrc = 4,
  WGPUBlendFactor_SrcAlpha = 5,
  WGPUBlendFactor_OneMinusSrcAlpha = 6,
  WGPUBlendFactor_Dst = 7,
  WGPUBlendFactor_OneMinusDst = 8,
  WGPUBlendFactor_DstAlpha = 9,
  WGPUBlendFactor_OneMinusDstAlpha = 10,
  // Uses min(source alpha, 1 - target alpha) for colour: with alphas 0.75 and 0.5 the factor is
  // 0.5. In the alpha equation the factor is 1.
  WGPUBlendFactor_SrcAlphaSaturated = 11,
  // The constant belongs to the render pass, not the pipeline:
  // wgpuRenderPassEncoderSetBlendConstant sets it, and it is all zeros until then.
  WGPUBlendFactor_Constant = 12,
  WGPUBlendFactor_OneMinusConstant = 13,
  WGPUBlendFactor_Force32 = 0x7FFFFFFF
} WGPUBlendFactor;

typedef enum WGPUBlendOperation {
  WGPUBlendOperation_Undefined = 0,
  WGPUBlendOperation_Add = 1,
  // Subtract is source minus target and ReverseSubtract is target minus source: weighted terms
  // 0.75 and 0.25 give 0.5 and -0.5, the latter stored as 0 in an unsigned normalised format.
  WGPUBlendOperation_Subtract = 2,
  WGPUBlendOperation_ReverseSubtract = 3,
  // Min and Max compare the unweighted values, and validation wants both blend factors to be One.
  WGPUBlendOperation_Min = 4,
  WGPUBlendOperation_Max = 5,
  WGPUBlendOperation_Force32 = 0x7FFFFFFF
} WGPUBlendOperation;

typedef enum WGPUBufferBindingType {
  // Zero means that the layout entry has no buffer, which differs from Undefined, where a buffer
  // is bound with the default type. A zero-initialised entry thus starts with no binding kind
  // selected, and the caller fills in one.
  WGPUBufferBindingType_BindingNotUsed = 0,
  WGPUBufferBindingType_Undefined = 1,
  WGPUBufferBindingType_Uniform = 2,
  WGPUBufferBindingType_Storage = 3,
  WGPUBufferBindingType_ReadOnlyStorage = 4,
  WGPUBufferBindingType_Force32 = 0x7FFFFFFF
} WGPUBufferBindingType;

typedef enum WGPUBufferMapState {
  WGPUBufferMapState_Unmapped = 1,
  WGPUBufferMapState_Pending = 2,
  // A buffer created with mappedAtCreation starts in this state, without a map request.
  // create_buffer leaves it again through wgpuBufferUnmap.
  WGPUBufferMapState_Mapped = 3,
  WGPUBufferMapState_Force32 = 0x7FFFFFFF
} WGPUBufferMapState;

typedef enum WGPUCallbackMode {
  // Such a callback runs inside wgpuInstanceWaitAny on its future, so polling
  // wgpuInstanceProcessEvents would wait for it in vain. There is no mode with value 0: a
  // zero-initialised callback info is incomplete until its mode is set.
  WGPUCallbackMode_WaitAnyOnly = 1,
  WGPUCallbackMode_AllowProcessEvents = 2,  // runs inside wgpuInstanceProcessEvents
  // The callback may run at a time and on a thread of the library's choosing, including during the
  // call that registers it. Its user data must be complete before that call, as in
  // create_shader_module.
  WGPUCallbackMode_AllowSpontaneous = 3,
  WGPUCallbackMode_Force32 = 0x7FFFFFFF
} WGPUCallbackMode;

typedef enum WGPUCompareFunction {
  WGPUCompareFunction_Undefined = 0,
  WGPUCompareFunction_Never = 1,
  // In a depth test the new fragment is on the left and the stored value on the right: with Less,
  // 0.3 passes against a stored 0.5 and 0.5 does not.
  WGPUCompareFunction_Less = 2,
  WGPUCompareFunction_Equal = 3,
  WGPUCompareFunction_LessEqual = 4,
  WGPUCompareFunction_Greater = 5,
  WGPUCompareFunction_NotEqual = 6,
  WGPUCompareFunction_GreaterEqual = 7,
  WGPUCompareFunction_Always = 8,
  WGPUCompareFunction_Force32 = 0x7FFFFFFF
} WGPUCompareFunction;

typedef enum WGPUCompilationInfoRequestStatus {
  WGPUCompilationInfoRequestStatus_Success = 1,
  // A cancelled request still runs its callback, which gives code with heap-allocated user data
  // one place to free it. The other results must not be read in this case.
  WGPUCompilationInfoRequestStatus_CallbackCancelled = 2,
  WGPUCompilationInfoRequestStatus_Force32 = 0x7FFFFFFF
} WGPUCompilationInfoRequestStatus;

typedef enum WGPUCompilationMessageType {
  WGPUCompilationMessageType_Error = 1,
  WGPUCompilationMessageType_Warning = 2,
  WGPUCompilationMessageType_Info = 3,
  WGPUCompilationMessageType_Force32 = 0x7FFFFFFF
} WGPUCompilationMessageType;

typedef enum WGPUCompositeAlphaMode {
  // Zero, so a zero-initialised surface configuration lets the library choose the mode.
  WGPUCompositeAlphaMode_Auto = 0,
  WGPUCompositeAlphaMode_Opaque = 1,
  // The window system expects colour already multiplied by alpha here: half-transparent red is
  // (0.5, 0, 0, 0.5), against (1, 0, 0, 0.5) for Unpremultiplied. Mixing the two makes edges too
  // bright or too dark.
  WGPUCompositeAlphaMode_Premultiplied = 2,
  WGPUCompositeAlphaMode_Unpremultiplied = 3,
  WGPUCompositeAlphaMode_Inherit = 4,
  WGPUCompositeAlphaMode_Force32 = 0x7FFFFFFF
} WGPUCompositeAlphaMode;

typedef enum WGPUCullMode {
  WGPUCullMode_Undefined = 0,
  WGPUCullMode_None = 1,
  // Which triangles count as front faces depends on the winding in WGPUFrontFace, so changing one
  // without the other reverses what is culled.
  WGPUCullMode_Front = 2,
  WGPUCullMode_Back = 3,
  WGPUCullMode_Force32 = 0x7FFFFFFF
} WGPUCullMode;

typedef enum WGPUDeviceLostReason {
  WGPUDeviceLostReason_Unknown = 1,
  // Reported after wgpuDeviceDestroy, so a lost callback with this reason is part of a normal
  // shutdown rather than a failure.
  WGPUDeviceLostReason_Destroyed = 2,
  WGPUDeviceLostReason_CallbackCancelled = 3,
  // The device request itself failed. The lost callback can therefore run for a device that the
  // program did not get to use.
  WGPUDeviceLostReason_FailedCreation = 4,
  WGPUDeviceLostReason_Force32 = 0x7FFFFFFF
} WGPUDeviceLostReason;

typedef enum WGPUErrorFilter {
  // An error scope catches one class of error; others pass on to the enclosing scope or the
  // uncaptured-error callback. The numbers differ from WGPUErrorType, where Validation is 2 and
  // not 1, so the two enums must not be cast into each other.
  WGPUErrorFilter_Validation = 1,
  WGPUErrorFilter_OutOfMemory = 2,
  WGPUErrorFilter_Internal = 3,
  WGPUErrorFilter_Force32 = 0x7FFFFFFF
} WGPUErrorFilter;

typedef enum WGPUErrorType {
  // The type a popped scope reports when it caught nothing. Testing the type against 0 would take
  // this for an error.
  WGPUErrorType_NoError = 1,
  WGPUErrorType_Validation = 2,
  WGPUErrorType_OutOfMemory = 3,
  WGPUErrorType_Internal = 4,
  WGPUErrorType_Unknown = 5,
  WGPUErrorType_Force32 = 0x7FFFFFFF
} WGPUErrorType;

// Optional device features; the program requests none, so only the type.
typedef enum WGPUFeatureName {
  WGPUFeatureName_Force32 = 0x7FFFFFFF
} WGPUFeatureName;

typedef enum WGPUFeatureLevel {
  WGPUFeatureLevel_Undefined = 0,
  WGPUFeatureLevel_Compatibility = 1,
  WGPUFeatureLevel_Core = 2,
  WGPUFeatureLevel_Force32 = 0x7FFFFFFF
} WGPUFeatureLevel;

typedef enum WGPUFilterMode {
  WGPUFilterMode_Undefined = 0,
  WGPUFilterMode_Nearest = 1,
  WGPUFilterMode_Linear = 2,
  WGPUFilterMode_Force32 = 0x7FFFFFFF
} WGPUFilterMode;

typedef enum WGPUFrontFace {
  WGPUFrontFace_Undefined = 0,
  WGPUFrontFace_CCW = 1,
  WGPUFrontFace_CW = 2,
  WGPUFrontFace_Force32 = 0x7FFFFFFF
} WGPUFrontFace;

typedef enum WGPUIndexFormat {
  WGPUIndexFormat_Undefined = 0,
  WGPUIndexFormat_Uint16 = 1,
  WGPUIndexFormat_Uint32 = 2,
  WGPUIndexFormat_Force32 = 0x7FFFFFFF
} WGPUIndexFormat;

typedef enum WGPULoadOp {
  // Not a usable choice for a colour attachment: a pass must state whether it loads or clears, so
  // both load and store operations need setting after zero-initialisation.
  WGPULoadOp_Undefined = 0,
  WGPULoadOp_Load = 1,
  WGPULoadOp_Clear = 2,
  WGPULoadOp_Force32 = 0x7FFFFFFF
} WGPULoadOp;

typedef enum WGPUMapAsyncStatus {
  WGPUMapAsyncStatus_Success = 1,
  WGPUMapAsyncStatus_CallbackCancelled = 2,
  // The request was not valid, for example because of the buffer's usage or the range. Aborted
  // below means that a valid request was cut short, as by an unmap or destroy while it was
  // pending.
  WGPUMapAsyncStatus_Error = 3,
  WGPUMapAsyncStatus_Aborted = 4,
  WGPUMapAsyncStatus_Force32 = 0x7FFFFFFF
} WGPUMapAsyncStatus;

typedef enum WGPUMipmapFilterMode {
  WGPUMipmapFilterMode_Undefined = 0,
  WGPUMipmapFilterMode_Nearest = 1,
  WGPUMipmapFilterMode_Linear = 2,
  WGPUMipmapFilterMode_Force32 = 0x7FFFFFFF
} WGPUMipmapFilterMode;

typedef enum WGPUOptionalBool {
  // False is 0, so zero-initialising WGPUDepthStencilState turns depth writes off explicitly. "Not
  // specified" is 2 and has to be assigned.
  WGPUOptionalBool_False = 0,
  WGPUOptionalBool_True = 1,
  WGPUOptionalBool_Undefined = 2,
  WGPUOptionalBool_Force32 = 0x7FFFFFFF
} WGPUOptionalBool;

typedef enum WGPUCreatePipelineAsyncStatus {
  WGPUCreatePipelineAsyncStatus_Success = 1,
  WGPUCreatePipelineAsyncStatus_CallbackCancelled = 2,
  // The descriptor or shader was at fault, so a retry with the same input fails again.
  // InternalError covers failures of the implementation on input that passed validation.
  WGPUCreatePipelineAsyncStatus_ValidationError = 3,
  WGPUCreatePipelineAsyncStatus_InternalError = 4,
  WGPUCreatePipelineAsyncStatus_Force32 = 0x7FFFFFFF
} WGPUCreatePipelineAsyncStatus;

typedef enum WGPUPopErrorScopeStatus {
  WGPUPopErrorScopeStatus_Success = 1,
  WGPUPopErrorScopeStatus_CallbackCancelled = 2,
  // The pop itself failed, as when there is no scope to pop. An error caught by the scope arrives
  // with status Success and is described by the WGPUErrorType argument, so both values need
  // checking.
  WGPUPopErrorScopeStatus_Error = 3,
  WGPUPopErrorScopeStatus_Force32 = 0x7FFFFFFF
} WGPUPopErrorScopeStatus;

typedef enum WGPUPowerPreference {
  WGPUPowerPreference_Undefined = 0,
  WGPUPowerPreference_LowPower = 1,
  WGPUPowerPreference_HighPerformance = 2,
  WGPUPowerPreference_Force32 = 0x7FFFFFFF
} WGPUPowerPreference;

typedef enum WGPUPresentMode {
  WGPUPresentMode_Undefined = 0,
  // Frames queue up and are shown one per display refresh, without tearing. Surfaces support this
  // mode, which makes it the fallback when another one is missing from the capabilities.
  WGPUPresentMode_Fifo = 1,
  // As Fifo, but a frame that misses its refresh is shown at once and may tear.
  WGPUPresentMode_FifoRelaxed = 2,
  WGPUPresentMode_Immediate = 3,
  // A newer frame replaces the one waiting for the refresh, so there is no tearing and the
  // renderer need not wait, at the price of frames that are drawn but not shown.
  WGPUPresentMode_Mailbox = 4,
  WGPUPresentMode_Force32 = 0x7FFFFFFF
} WGPUPresentMode;

typedef enum WGPUPrimitiveTopology {
  WGPUPrimitiveTopology_Undefined = 0,
  WGPUPrimitiveTopology_PointList = 1,
  WGPUPrimitiveTopology_LineList = 2,
  WGPUPrimitiveTopology_LineStrip = 3,
  WGPUPrimitiveTopology_TriangleList = 4,
  // After the first triangle, one more vertex makes one more triangle: 6 vertices give 4 triangles
  // as a strip and 2 as a list.
  WGPUPrimitiveTopology_TriangleStrip = 5,
  WGPUPrimitiveTopology_Force32 = 0x7FFFFFFF
} WGPUPrimitiveTopology;

typedef enum WGPUQueryType {
  WGPUQueryType_Occlusion = 1,
  WGPUQueryType_Timestamp = 2,
  WGPUQueryType_Force32 = 0x7FFFFFFF
} WGPUQueryType;

typedef enum WGPUQueueWorkDoneStatus {
  WGPUQueueWorkDoneStatus_Success = 1,
  WGPUQueueWorkDoneStatus_CallbackCancelled = 2,
  WGPUQueueWorkDoneStatus_Error = 3,
  WGPUQueueWorkDoneStatus_Force32 = 0x7FFFFFFF
} WGPUQueueWorkDoneStatus;

typedef enum WGPURequestAdapterStatus {
  WGPURequestAdapterStatus_Success = 1,
  WGPURequestAdapterStatus_CallbackCancelled = 2,
  // No adapter fits the request options, for example the wanted backend or surface. Error is for a
  // request that failed otherwise.
  WGPURequestAdapterStatus_Unavailable = 3,
  WGPURequestAdapterStatus_Error = 4,
  WGPURequestAdapterStatus_Force32 = 0x7FFFFFFF
} WGPURequestAdapterStatus;

typedef enum WGPURequestDeviceStatus {
  WGPURequestDeviceStatus_Success = 1,
  WGPURequestDeviceStatus_CallbackCancelled = 2,
  WGPURequestDeviceStatus_Error = 3,
  WGPURequestDeviceStatus_Force32 = 0x7FFFFFFF
} WGPURequestDeviceStatus;

typedef enum WGPUSType {
  WGPUSType_ShaderSourceSPIRV = 1,
  // The tag is the library's means of recognising a struct in a chain. It must agree with the real
  // type of the struct that holds the chain header, because the compiler cannot check this.
  WGPUSType_ShaderSourceWGSL = 2,
  WGPUSType_RenderPassMaxDrawCount = 3,
  WGPUSType_SurfaceSourceMetalLayer = 4,
  WGPUSType_SurfaceSourceWindowsHWND = 5,
  WGPUSType_SurfaceSourceXlibWindow = 6,
  WGPUSType_SurfaceSourceWaylandSurface = 7,
  WGPUSType_SurfaceSourceAndroidNativeWindow = 8,
  WGPUSType_SurfaceSourceXCBWindow = 9,
  WGPUSType_Force32 = 0x7FFFFFFF
} WGPUSType;

typedef enum WGPUSamplerBindingType {
  WGPUSamplerBindingType_BindingNotUsed = 0,
  WGPUSamplerBindingType_Undefined = 1,
  WGPUSamplerBindingType_Filtering = 2,
  // Needed where the texture is bound as UnfilterableFloat: the layout then promises that the
  // sampler uses nearest filtering.
  WGPUSamplerBindingType_NonFiltering = 3,
  WGPUSamplerBindingType_Comparison = 4,
  WGPUSamplerBindingType_Force32 = 0x7FFFFFFF
} WGPUSamplerBindingType;

typedef enum WGPUStatus {
  // Success is 1 and Error is 2, so both are true in a condition. Compare with WGPUStatus_Success
  // instead of writing `if (status)`.
  WGPUStatus_Success = 1,
  WGPUStatus_Error = 2,
  WGPUStatus_Force32 = 0x7FFFFFFF
} WGPUStatus;

typedef enum WGPUStencilOperation {
  WGPUStencilOperation_Undefined = 0,
  WGPUStencilOperation_Keep = 1,
  WGPUStencilOperation_Zero = 2,
  WGPUStencilOperation_Replace = 3,
  WGPUStencilOperation_Invert = 4,
  // Clamp holds at the ends of the range and Wrap goes round: incrementing an 8-bit stencil value
  // of 255 gives 255 with Clamp and 0 with Wrap.
  WGPUStencilOperation_IncrementClamp = 5,
  WGPUStencilOperation_DecrementClamp = 6,
  WGPUStencilOperation_IncrementWrap = 7,
  WGPUStencilOperation_DecrementWrap = 8,
  WGPUStencilOperation_Force32 = 0x7FFFFFFF
} WGPUStencilOperation;

typedef enum WGPUStorageTextureAccess {
  WGPUStorageTextureAccess_BindingNotUsed = 0,
  WGPUStorageTextureAccess_Undefined = 1,
  WGPUStorageTextureAccess_WriteOnly = 2,
  WGPUStorageTextureAccess_ReadOnly = 3,
  WGPUStorageTextureAccess_ReadWrite = 4,
  WGPUStorageTextureAccess_Force32 = 0x7FFFFFFF
} WGPUStorageTextureAccess;

typedef enum WGPUStoreOp {
  WGPUStoreOp_Undefined = 0,
  WGPUStoreOp_Store = 1,
  // The contents are gone after the pass. That suits a depth buffer used within one pass, but not
  // a target that is sampled, copied or loaded later.
  WGPUStoreOp_Discard = 2,
  WGPUStoreOp_Force32 = 0x7FFFFFFF
} WGPUStoreOp;

typedef enum WGPUSurfaceGetCurrentTextureStatus {
  WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal = 1,
  // A texture was delivered and can be drawn to, but the surface no longer matches the window
  // exactly; configuring it again restores the optimal state.
  WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal = 2,
  WGPUSurfaceGetCurrentTextureStatus_Timeout = 3,
  // No texture to draw to: the window has changed, typically in size, and the surface must be
  // configured again before the next attempt. Lost is worse, since the surface itself has to be
  // created anew.
  WGPUSurfaceGetCurrentTextureStatus_Outdated = 4,
  WGPUSurfaceGetCurrentTextureStatus_Lost = 5,
  WGPUSurfaceGetCurrentTextureStatus_Error = 6,
  WGPUSurfaceGetCurrentTextureStatus_Force32 = 0x7FFFFFFF
} WGPUSurfaceGetCurrentTextureStatus;

typedef enum WGPUTextureAspect {
  WGPUTextureAspect_Undefined = 0,
  WGPUTextureAspect_All = 1,
  WGPUTextureAspect_StencilOnly = 2,
  WGPUTextureAspect_DepthOnly = 3,
  WGPUTextureAspect_Force32 = 0x7FFFFFFF
} WGPUTextureAspect;

typedef enum WGPUTextureDimension {
  WGPUTextureDimension_Undefined = 0,
  WGPUTextureDimension_1D = 1,
  WGPUTextureDimension_2D = 2,
  // Do not mix these with WGPUTextureViewDimension: 2D is 2 in both enums, but 3D is 3 here and 6
  // there.
  WGPUTextureDimension_3D = 3,
  WGPUTextureDimension_Force32 = 0x7FFFFFFF
} WGPUTextureDimension;

// Numbering of the linked Dawn build (see the note at the top).
typedef enum WGPUTextureFormat {
  WGPUTextureFormat_Undefined = 0x00,
  WGPUTextureFormat_R8Unorm = 0x01,
  WGPUTextureFormat_R8Snorm = 0x02,
  WGPUTextureFormat_R8Uint = 0x03,
  WGPUTextureFormat_R8Sint = 0x04,
  WGPUTextureFormat_R16Uint = 0x05,
  WGPUTextureFormat_R16Sint = 0x06,
  WGPUTextureFormat_R16Float = 0x07,
  WGPUTextureFormat_RG8Unorm = 0x08,
  WGPUTextureFormat_RG8Snorm = 0x09,
  WGPUTextureFormat_RG8Uint = 0x0A,
  WGPUTextureFormat_RG8Sint = 0x0B,
  WGPUTextureFormat_R32Float = 0x0C,
  WGPUTextureFormat_R32Uint = 0x0D,
  WGPUTextureFormat_R32Sint = 0x0E,
  WGPUTextureFormat_RG16Uint = 0x0F,
  WGPUTextureFormat_RG16Sint = 0x10,
  WGPUTextureFormat_RG16Float = 0x11,
  WGPUTextureFormat_RGBA8Unorm = 0x12,
  // Shaders see linear values and the stored bytes are sRGB encoded: writing a linear 0.5 stores
  // about 188, where plain RGBA8Unorm stores 128. Blending on such a target happens in linear
  // space.
  WGPUTextureFormat_RGBA8UnormSrgb = 0x13,
  WGPUTextureFormat_RGBA8Snorm = 0x14,
  WGPUTextureFormat_RGBA8Uint = 0x15,
  WGPUTextureFormat_RGBA8Sint = 0x16,
  // Same size as RGBA8Unorm but with blue first in memory. Bytes copied out of such a texture need
  // red and blue swapped before they can be used as RGBA.
  WGPUTextureFormat_BGRA8Unorm = 0x17,
  WGPUTextureFormat_BGRA8UnormSrgb = 0x18,
  WGPUTextureFormat_RGB10A2Uint = 0x19,
  // Ten bits per colour, 0 to 1023, and two for alpha, which leaves four alpha levels: 0, 1/3, 2/3
  // and 1.
  WGPUTextureFormat_RGB10A2Unorm = 0x1A,
  WGPUTextureFormat_RG11B10Ufloat = 0x1B,
  WGPUTextureFormat_RGB9E5Ufloat = 0x1C,
  WGPUTextureFormat_RG32Float = 0x1D,
  WGPUTextureFormat_RG32Uint = 0x1E,
  WGPUTextureFormat_RG32Sint = 0x1F,
  WGPUTextureFormat_RGBA16Uint = 0x20,
  WGPUTextureFormat_RGBA16Sint = 0x21,
  WGPUTextureFormat_RGBA16Float = 0x22,
  WGPUTextureFormat_RGBA32Float = 0x23,
  WGPUTextureFormat_RGBA32Uint = 0x24,
  WGPUTextureFormat_RGBA32Sint = 0x25,
  WGPUTextureFormat_Stencil8 = 0x26,
  WGPUTextureFormat_Depth16Unorm = 0x27,
  // The implementation chooses the actual depth representation, so the depth of this format cannot
  // be copied to or from a buffer. Depth32Float is the format to use when depth has to be read
  // back.
  WGPUTextureFormat_Depth24Plus = 0x28,
  WGPUTextureFormat_Depth24PlusStencil8 = 0x29,
  WGPUTextureFormat_Depth32Float = 0x2A,
  WGPUTextureFormat_Depth32FloatStencil8 = 0x2B,
  WGPUTextureFormat_Force32 = 0x7FFFFFFF
} WGPUTextureFormat;

typedef enum WGPUTextureSampleType {
  WGPUTextureSampleType_BindingNotUsed = 0,
  WGPUTextureSampleType_Undefined = 1,
  WGPUTextureSampleType_Float = 2,
  // For textures that shaders read without linear filtering, such as 32-bit float formats on a
  // device without the filtering feature. A layout that says Float would reject them.
  WGPUTextureSampleType_UnfilterableFloat = 3,
  WGPUTextureSampleType_Depth = 4,
  WGPUTextureSampleType_Sint = 5,
  WGPUTextureSampleType_Uint = 6,
  WGPUTextureSampleType_Force32 = 0x7FFFFFFF
} WGPUTextureSampleType;

typedef enum WGPUTextureViewDimension {
  WGPUTextureViewDimension_Undefined = 0,
  WGPUTextureViewDimension_1D = 1,
  WGPUTextureViewDimension_2D = 2,
  WGPUTextureViewDimension_2DArray = 3,
  // A cube view covers exactly 6 layers of a 2D texture, and a CubeArray view a multiple of 6.
  WGPUTextureViewDimension_Cube = 4,
  WGPUTextureViewDimension_CubeArray = 5,
  WGPUTextureViewDimension_3D = 6,
  WGPUTextureViewDimension_Force32 = 0x7FFFFFFF
} WGPUTextureViewDimension;

typedef enum WGPUVertexFormat {
  // There is no value 0, so a zero-initialised vertex attribute has no valid format until one is
  // assigned.
  WGPUVertexFormat_Uint8 = 1,
  WGPUVertexFormat_Uint8x2 = 2,
  WGPUVertexFormat_Uint8x4 = 3,
  WGPUVertexFormat_Sint8 = 4,
  WGPUVertexFormat_Sint8x2 = 5,
  WGPUVertexFormat_Sint8x4 = 6,
  WGPUVertexFormat_Unorm8 = 7,
  WGPUVertexFormat_Unorm8x2 = 8,
  // Normalised bytes reach the shader as floats divided by 255: 255 becomes 1.0 and 51 becomes
  // 0.2. Uint8x4 would deliver the integers 255 and 51 instead.
  WGPUVertexFormat_Unorm8x4 = 9,
  // Signed bytes are divided by 127 and clamped at -1.0, so -127 and -128 both give -1.0.
  WGPUVertexFormat_Snorm8 = 10,
  WGPUVertexFormat_Snorm8x2 = 11,
  WGPUVertexFormat_Snorm8x4 = 12,
  WGPUVertexFormat_Uint16 = 13,
  WGPUVertexFormat_Uint16x2 = 14,
  WGPUVertexFormat_Uint16x4 = 15,
  WGPUVertexFormat_Sint16 = 16,
  WGPUVertexFormat_Sint16x2 = 17,
  WGPUVertexFormat_Sint16x4 = 18,
  WGPUVertexFormat_Unorm16 = 19,
  WGPUVertexFormat_Unorm16x2 = 20,
  WGPUVertexFormat_Unorm16x4 = 21,
  WGPUVertexFormat_Snorm16 = 22,
  WGPUVertexFormat_Snorm16x2 = 23,
  WGPUVertexFormat_Snorm16x4 = 24,
  WGPUVertexFormat_Float16 = 25,
  WGPUVertexFormat_Float16x2 = 26,
  WGPUVertexFormat_Float16x4 = 27,
  WGPUVertexFormat_Float32 = 28,
  WGPUVertexFormat_Float32x2 = 29,
  // Takes 12 bytes, three floats without padding. A WGSL vec3f inside a storage buffer is aligned
  // to 16, so one record layout does not automatically serve both uses.
  WGPUVertexFormat_Float32x3 = 30,
  WGPUVertexFormat_Float32x4 = 31,
  WGPUVertexFormat_Uint32 = 32,
  WGPUVertexFormat_Uint32x2 = 33,
  WGPUVertexFormat_Uint32x3 = 34,
  WGPUVertexFormat_Uint32x4 = 35,
  WGPUVertexFormat_Sint32 = 36,
  WGPUVertexFormat_Sint32x2 = 37,
  WGPUVertexFormat_Sint32x3 = 38,
  WGPUVertexFormat_Sint32x4 = 39,
  WGPUVertexFormat_Force32 = 0x7FFFFFFF
} WGPUVertexFormat;

typedef enum WGPUVertexStepMode {
  WGPUVertexStepMode_Undefined = 0,
  WGPUVertexStepMode_Vertex = 1,
  // The attribute advances once per instance instead of once per vertex: with 4 vertices and 3
  // instances, record 1 feeds all 4 vertices of the second instance.
  WGPUVertexStepMode_Instance = 2,
  WGPUVertexStepMode_Force32 = 0x7FFFFFFF
} WGPUVertexStepMode;

typedef enum WGPUWaitStatus {
  WGPUWaitStatus_Success = 1,
  // Not a failure: wait_future goes round its loop on this status and decides by its own deadline
  // when to give up.
  WGPUWaitStatus_TimedOut = 2,
  WGPUWaitStatus_Error = 3,
  WGPUWaitStatus_Force32 = 0x7FFFFFFF
} WGPUWaitStatus;

// [SECTION] Bit flags (64-bit) -------------------------------------------------

typedef WGPUFlags WGPUBufferUsage;
constexpr WGPUBufferUsage WGPUBufferUsage_None = 0x0;
// A MapRead buffer may otherwise have only CopyDst usage, and a MapWrite buffer only CopySrc.
// Reading a storage buffer on the CPU therefore takes a copy into a second buffer. Mapping at
// creation needs neither flag, which is how create_buffer can fill buffers of other usages.
constexpr WGPUBufferUsage WGPUBufferUsage_MapRead = 0x1;
constexpr WGPUBufferUsage WGPUBufferUsage_MapWrite = 0x2;
constexpr WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x4;
constexpr WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x8;
constexpr WGPUBufferUsage WGPUBufferUsage_Index = 0x10;
constexpr WGPUBufferUsage WGPUBufferUsage_Vertex = 0x20;
constexpr WGPUBufferUsage WGPUBufferUsage_Uniform = 0x40;
constexpr WGPUBufferUsage WGPUBufferUsage_Storage = 0x80;
constexpr WGPUBufferUsage WGPUBufferUsage_Indirect = 0x100;
constexpr WGPUBufferUsage WGPUBufferUsage_QueryResolve = 0x200;

typedef WGPUFlags WGPUColorWriteMask;
constexpr WGPUColorWriteMask WGPUColorWriteMask_None = 0x0;
constexpr WGPUColorWriteMask WGPUColorWriteMask_Red = 0x1;
constexpr WGPUColorWriteMask WGPUColorWriteMask_Green = 0x2;
constexpr WGPUColorWriteMask WGPUColorWriteMask_Blue = 0x4;
constexpr WGPUColorWriteMask WGPUColorWriteMask_Alpha = 0x8;
// Red, green, blue and alpha together: 1 + 2 + 4 + 8 = 15. Zero-initialising a colour target gives
// None instead, and the pipeline then writes no colour.
constexpr WGPUColorWriteMask WGPUColorWriteMask_All = 0xF;

typedef WGPUFlags WGPUMapMode;
constexpr WGPUMapMode WGPUMapMode_None = 0x0;
constexpr WGPUMapMode WGPUMapMode_Read = 0x1;
constexpr WGPUMapMode WGPUMapMode_Write = 0x2;

typedef WGPUFlags WGPUShaderStage;
// Stages combine with |: Vertex | Fragment is 3. A binding that a shader uses in a stage missing
// from its visibility fails when the pipeline is created.
constexpr WGPUShaderStage WGPUShaderStage_None = 0x0;
constexpr WGPUShaderStage WGPUShaderStage_Vertex = 0x1;
constexpr WGPUShaderStage WGPUShaderStage_Fragment = 0x2;
constexpr WGPUShaderStage WGPUShaderStage_Compute = 0x4;

typedef WGPUFlags WGPUTextureUsage;
constexpr WGPUTextureUsage WGPUTextureUsage_None = 0x0;
// Bit values are not shared with buffer usages: CopySrc is 0x1 here and 0x4 for buffers. Both
// types are aliases of WGPUFlags, so the compiler accepts a constant from the wrong set.
constexpr WGPUTextureUsage WGPUTextureUsage_CopySrc = 0x1;
constexpr WGPUTextureUsage WGPUTextureUsage_CopyDst = 0x2;
constexpr WGPUTextureUsage WGPUTextureUsage_TextureBinding = 0x4;
constexpr WGPUTextureUsage WGPUTextureUsage_StorageBinding = 0x8;
constexpr WGPUTextureUsage WGPUTextureUsage_RenderAttachment = 0x10;

// [SECTION] Callbacks and callback infos ---------------------------------------
// Async calls take a *CallbackInfo by value and return a WGPUFuture. Every
// callback receives the two user pointers of its info last.

struct WGPUChainedStruct {
  // Null ends the chain. The library follows these pointers during the call, so extension structs
  // must stay alive until it returns.
  WGPUChainedStruct* next;
  WGPUSType sType;
};

typedef struct WGPUFuture {
  // A plain value, not a reference-counted object: futures can be copied freely and have no
  // release function.
  uint64_t id;
} WGPUFuture;

// Named by the callback type below, ahead of the full definition in the struct section.
struct WGPUCompilationInfo;

// The message belongs to the library and is valid during the callback. Code that needs it later
// has to copy it, as wait_idle does with to_string.
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message,
                                      void* userdata1, void* userdata2);
// The info and its message array can be read during the callback only. The pointer may come
// without data when the status is not Success, so the status is to be tested first.
typedef void (*WGPUCompilationInfoCallback)(WGPUCompilationInfoRequestStatus status,
                                            const struct WGPUCompilationInfo* compilationInfo,
                                            void* userdata1, void* userdata2);
// On success the receiver gets its own reference to the pipeline and has to release it. The
// adapter and device requests below hand over their objects in the same way.
typedef void (*WGPUCreateComputePipelineAsyncCallback)(WGPUCreatePipelineAsyncStatus status,
                                                       WGPUComputePipeline pipeline, WGPUStringView message,
                                                       void* userdata1, void* userdata2);
// Receives a pointer to a handle, unlike the request callbacks, which get the handle itself. The
// device is lent for the call, so the callback must not release it.
typedef void (*WGPUDeviceLostCallback)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                       WGPUStringView message, void* userdata1, void* userdata2);
typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                          WGPUStringView message, void* userdata1, void* userdata2);
typedef void (*WGPUQueueWorkDoneCallback)(WGPUQueueWorkDoneStatus status, WGPUStringView message,
                                          void* userdata1, void* userdata2);
typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                           WGPUStringView message, void* userdata1,
                                           void* userdata2);
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device,
                                          WGPUStringView message, void* userdata1,
                                          void* userdata2);
// Called immediately (no mode) from inside the call that raised the error.
typedef void (*WGPUUncapturedErrorCallback)(const WGPUDevice* device, WGPUErrorType type,
                                            WGPUStringView message, void* userdata1,
                                            void* userdata2);

// Pastes the name into both the struct and the callback type: BufferMap yields
// WGPUBufferMapCallbackInfo with a WGPUBufferMapCallback member. The callback typedef must come
// first. The size is 8 for the chain, 4 for the mode, 4 of padding and three 8-byte pointers, 40
// in all.
#define QORM_WGPU_CALLBACK_INFO(Name)  \
  typedef struct WGPU##Name##CallbackInfo { \
    WGPUChainedStruct* nextInChain;      \
    WGPUCallbackMode mode;               \
    WGPU##Name##Callback callback;       \
    void* userdata1;                     \
    void* userdata2;                     \
  } WGPU##Name##CallbackInfo;
// No semicolon is needed after a use, since the macro body ends with one.
QORM_WGPU_CALLBACK_INFO(BufferMap)
QORM_WGPU_CALLBACK_INFO(CompilationInfo)
QORM_WGPU_CALLBACK_INFO(CreateComputePipelineAsync)
QORM_WGPU_CALLBACK_INFO(DeviceLost)
QORM_WGPU_CALLBACK_INFO(PopErrorScope)
QORM_WGPU_CALLBACK_INFO(QueueWorkDone)
QORM_WGPU_CALLBACK_INFO(RequestAdapter)
QORM_WGPU_CALLBACK_INFO(RequestDevice)
#undef QORM_WGPU_CALLBACK_INFO

typedef struct WGPUUncapturedErrorCallbackInfo {
  // Without a mode member the struct holds four pointers, 32 bytes, so it cannot be produced by
  // the macro above.
  WGPUChainedStruct* nextInChain;
  WGPUUncapturedErrorCallback callback;
  void* userdata1;
  void* userdata2;
} WGPUUncapturedErrorCallbackInfo;

// [SECTION] Structs ---------------------------------------------------------------
// Members in standard order. Defaults other than zero are noted as "= x":
// zero-initialising such a struct is not enough.

typedef struct WGPUAdapterInfo {  // filled by the library; free with wgpuAdapterInfoFreeMembers
  // Must be set, normally to null, before the struct is passed in for filling: the library reads
  // it as the start of a chain.
  WGPUChainedStruct* nextInChain;
  // The four strings point into memory of the library until the members are freed. Text that is
  // needed longer has to be copied first.
  WGPUStringView vendor;
  WGPUStringView architecture;
  WGPUStringView device;
  WGPUStringView description;
  WGPUBackendType backendType;
  WGPUAdapterType adapterType;
  uint32_t vendorID;
  uint32_t deviceID;
  uint32_t subgroupMinSize;
  uint32_t subgroupMaxSize;
} WGPUAdapterInfo;

typedef struct WGPUBindGroupEntry {
  WGPUChainedStruct* nextInChain;
  // The number in the shader's @binding attribute, not the position in the entries array. One
  // entry provides one kind of resource: a buffer, a sampler or a texture view.
  uint32_t binding;
  WGPUBuffer buffer;           // optional
  // Must be a multiple of the device's minimum offset alignment for the binding type: with an
  // alignment of 256, records of 80 bytes that are bound separately have to lie 256 bytes apart.
  uint64_t offset;
  // Zero-initialising leaves 0, which asks for an empty binding and fails validation.
  uint64_t size;               // = WGPU_WHOLE_SIZE
  WGPUSampler sampler;         // optional
  WGPUTextureView textureView; // optional
} WGPUBindGroupEntry;

typedef struct WGPUBindGroupDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBindGroupLayout layout;
  // The entries must match the bindings of the layout one for one; a missing or extra binding
  // makes the group invalid.
  size_t entryCount;
  const WGPUBindGroupEntry* entries;
} WGPUBindGroupDescriptor;

typedef struct WGPUBufferBindingLayout {
  WGPUChainedStruct* nextInChain;
  WGPUBufferBindingType type;  // BindingNotUsed (0) = not a buffer binding
  // The offset is then given with the SetBindGroup call, so one bind group can address many
  // records of a buffer.
  WGPUBool hasDynamicOffset;
  // With 0 the size is checked when drawing or dispatching rather than when the bind group is
  // created, so mistakes surface later.
  uint64_t minBindingSize;
} WGPUBufferBindingLayout;

typedef struct WGPUSamplerBindingLayout {
  WGPUChainedStruct* nextInChain;
  WGPUSamplerBindingType type;
} WGPUSamplerBindingLayout;

typedef struct WGPUTextureBindingLayout {
  WGPUChainedStruct* nextInChain;
  WGPUTextureSampleType sampleType;
  WGPUTextureViewDimension viewDimension;
  WGPUBool multisampled;
} WGPUTextureBindingLayout;

typedef struct WGPUStorageTextureBindingLayout {
  WGPUChainedStruct* nextInChain;
  WGPUStorageTextureAccess access;
  WGPUTextureFormat format;
  WGPUTextureViewDimension viewDimension;
} WGPUStorageTextureBindingLayout;

typedef struct WGPUBindGroupLayoutEntry {
  WGPUChainedStruct* nextInChain;
  uint32_t binding;
  WGPUShaderStage visibility;
  // At offset 24, followed by 4 bytes of padding that bring `buffer` to offset 32.
  uint32_t bindingArraySize;  // 0 = not an array
  // The caller fills one of these four layouts and leaves the others zero, which their types read
  // as "binding not used".
  WGPUBufferBindingLayout buffer;
  WGPUSamplerBindingLayout sampler;
  WGPUTextureBindingLayout texture;
  WGPUStorageTextureBindingLayout storageTexture;
} WGPUBindGroupLayoutEntry;

typedef struct WGPUBindGroupLayoutDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t entryCount;
  const WGPUBindGroupLayoutEntry* entries;
} WGPUBindGroupLayoutDescriptor;

typedef struct WGPUBlendComponent {
  WGPUBlendOperation operation;
  // Initialisers such as those in render_targets.cpp rely on this order. Both factors have the
  // same type, so swapping these two members would still compile and exchange source and target
  // weights.
  WGPUBlendFactor srcFactor;
  WGPUBlendFactor dstFactor;
} WGPUBlendComponent;

typedef struct WGPUBlendState {
  WGPUBlendComponent color;
  WGPUBlendComponent alpha;
} WGPUBlendState;

typedef struct WGPUBufferDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBufferUsage usage;
  // Must be a multiple of 4 when the buffer is mapped at creation; create_buffer rounds up for
  // this reason.
  uint64_t size;
  WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

typedef struct WGPUColor {
  // Doubles, so that clear values of 32-bit integer targets can be represented exactly. For sRGB
  // targets the components are linear values.
  double r;
  double g;
  double b;
  double a;
} WGPUColor;

typedef struct WGPUColorTargetState {
  WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  // Null turns blending off, and the fragment's colour replaces what the target holds.
  const WGPUBlendState* blend;  // optional
  WGPUColorWriteMask writeMask; // = WGPUColorWriteMask_All
} WGPUColorTargetState;

typedef struct WGPUCommandBufferDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUCommandBufferDescriptor;

typedef struct WGPUCommandEncoderDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUCommandEncoderDescriptor;

typedef struct WGPUCompilationMessage {
  WGPUChainedStruct* nextInChain;
  WGPUStringView message;
  // The 4-byte type ends at offset 28, so 4 bytes of padding precede the 8-byte line number at 32.
  WGPUCompilationMessageType type;
  uint64_t lineNum;  // 1-based; 0 when the message has no position
  uint64_t linePos;  // 1-based, in bytes
  uint64_t offset;
  uint64_t length;
} WGPUCompilationMessage;

typedef struct WGPUCompilationInfo {
  WGPUChainedStruct* nextInChain;
  size_t messageCount;
  const WGPUCompilationMessage* messages;
} WGPUCompilationInfo;

typedef struct WGPUPassTimestampWrites {
  WGPUChainedStruct* nextInChain;
  WGPUQuerySet querySet;
  // Left at 0, both indices would name query 0, while validation requires two different queries.
  uint32_t beginningOfPassWriteIndex;  // = WGPU_QUERY_SET_INDEX_UNDEFINED
  uint32_t endOfPassWriteIndex;        // = WGPU_QUERY_SET_INDEX_UNDEFINED
} WGPUPassTimestampWrites;

typedef struct WGPUComputePassDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  const WGPUPassTimestampWrites* timestampWrites;  // optional
} WGPUComputePassDescriptor;

typedef struct WGPUConstantEntry {
  WGPUChainedStruct* nextInChain;
  // The name of a WGSL override constant, or its number as decimal text if it was declared with an
  // @id.
  WGPUStringView key;
  // Converted to the override's own type when the pipeline is created; for a bool, any value but 0
  // means true.
  double value;
} WGPUConstantEntry;

typedef struct WGPUComputeState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;  // null string = the only entry point
  size_t constantCount;
  const WGPUConstantEntry* constants;
} WGPUComputeState;

typedef struct WGPUComputePipelineDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;  // optional: null = layout derived from the shader
  WGPUComputeState compute;
} WGPUComputePipelineDescriptor;

typedef struct WGPUStencilFaceState {
  WGPUCompareFunction compare;
  // One of the three operations runs per fragment: failOp when the stencil test fails, depthFailOp
  // when it passes but the depth test fails, and passOp when both pass.
  WGPUStencilOperation failOp;
  WGPUStencilOperation depthFailOp;
  WGPUStencilOperation passOp;
} WGPUStencilFaceState;

typedef struct WGPUDepthStencilState {
  WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  WGPUOptionalBool depthWriteEnabled;
  WGPUCompareFunction depthCompare;
  WGPUStencilFaceState stencilFront;
  WGPUStencilFaceState stencilBack;
  // Zero masks would hide all stencil bits from the test and block stencil writes. They matter
  // only for formats with a stencil part.
  uint32_t stencilReadMask;   // = 0xFFFFFFFF
  uint32_t stencilWriteMask;  // = 0xFFFFFFFF
  // Counted in the smallest steps of the depth format, so the same number shifts by different
  // distances in different formats. The slope scale adds an amount that grows with the triangle's
  // steepness.
  int32_t depthBias;
  float depthBiasSlopeScale;
  float depthBiasClamp;
} WGPUDepthStencilState;

typedef struct WGPULimits {
  WGPUChainedStruct* nextInChain;
  uint32_t maxTextureDimension1D;
  uint32_t maxTextureDimension2D;
  uint32_t maxTextureDimension3D;
  uint32_t maxTextureArrayLayers;
  uint32_t maxBindGroups;
  uint32_t maxBindGroupsPlusVertexBuffers;
  uint32_t maxBindingsPerBindGroup;
  uint32_t maxDynamicUniformBuffersPerPipelineLayout;
  uint32_t maxDynamicStorageBuffersPerPipelineLayout;
  uint32_t maxSampledTexturesPerShaderStage;
  uint32_t maxSamplersPerShaderStage;
  uint32_t maxStorageBuffersPerShaderStage;
  uint32_t maxStorageTexturesPerShaderStage;
  uint32_t maxUniformBuffersPerShaderStage;
  // The chain pointer and fourteen 4-byte limits take 8 + 56 = 64 bytes, so this member is aligned
  // without padding.
  uint64_t maxUniformBufferBindingSize;
  uint64_t maxStorageBufferBindingSize;
  // For the two alignments a smaller value is the stronger demand, while for the max limits it is
  // the larger one. Code that compares or merges limits has to treat them separately.
  uint32_t minUniformBufferOffsetAlignment;
  uint32_t minStorageBufferOffsetAlignment;
  // Ends at offset 92, and 4 bytes of padding bring maxBufferSize to 96.
  uint32_t maxVertexBuffers;
  uint64_t maxBufferSize;
  uint32_t maxVertexAttributes;
  uint32_t maxVertexBufferArrayStride;
  uint32_t maxInterStageShaderVariables;
  uint32_t maxColorAttachments;
  uint32_t maxColorAttachmentBytesPerSample;
  uint32_t maxComputeWorkgroupStorageSize;
  uint32_t maxComputeInvocationsPerWorkgroup;
  uint32_t maxComputeWorkgroupSizeX;
  uint32_t maxComputeWorkgroupSizeY;
  uint32_t maxComputeWorkgroupSizeZ;
  // Applies separately to the x, y and z counts of a dispatch. Larger jobs have to be spread over
  // two dimensions or several dispatches.
  uint32_t maxComputeWorkgroupsPerDimension;
  uint32_t maxImmediateSize;
} WGPULimits;

typedef struct WGPUQueueDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUQueueDescriptor;

typedef struct WGPUDeviceDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t requiredFeatureCount;
  const WGPUFeatureName* requiredFeatures;
  // Null gives the default limits, not the best the adapter offers; larger buffers or bindings
  // must be requested here.
  const WGPULimits* requiredLimits;  // optional
  WGPUQueueDescriptor defaultQueue;
  // Can run long after the device request has finished, so its user data must live as long as the
  // device can still report a loss. The same holds for the uncaptured-error callback.
  WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
  WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
} WGPUDeviceDescriptor;

typedef struct WGPUExtent3D {
  uint32_t width;
  uint32_t height;              // = 1
  uint32_t depthOrArrayLayers;  // = 1
} WGPUExtent3D;

typedef struct WGPUFragmentState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  // The number and formats of the targets must match the colour attachments of the passes in which
  // the pipeline is used.
  size_t targetCount;
  const WGPUColorTargetState* targets;
} WGPUFragmentState;

typedef struct WGPUFutureWaitInfo {
  WGPUFuture future;
  // Written by wgpuInstanceWaitAny. With several futures in one call, this tells which have
  // finished, as the returned status covers the call as a whole.
  WGPUBool completed;
} WGPUFutureWaitInfo;

typedef struct WGPUMultisampleState {
  WGPUChainedStruct* nextInChain;
  uint32_t count;  // = 1
  uint32_t mask;   // = 0xFFFFFFFF
  WGPUBool alphaToCoverageEnabled;
} WGPUMultisampleState;

typedef struct WGPUOrigin3D {
  uint32_t x;
  uint32_t y;
  uint32_t z;
} WGPUOrigin3D;

typedef struct WGPUPipelineLayoutDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t bindGroupLayoutCount;
  // The position in the array is the shader's @group number, so reordering the layouts changes
  // which group they describe.
  const WGPUBindGroupLayout* bindGroupLayouts;
  uint32_t immediateSize;
} WGPUPipelineLayoutDescriptor;

typedef struct WGPUPrimitiveState {
  WGPUChainedStruct* nextInChain;
  WGPUPrimitiveTopology topology;  // Undefined = TriangleList
  // Meaningful for strip topologies with indexed draws, where it also fixes the restart index:
  // 0xFFFF for Uint16 and 0xFFFFFFFF for Uint32.
  WGPUIndexFormat stripIndexFormat;
  WGPUFrontFace frontFace;         // Undefined = CCW
  WGPUCullMode cullMode;           // Undefined = None
  WGPUBool unclippedDepth;
} WGPUPrimitiveState;

typedef struct WGPUQuerySetDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUQueryType type;
  uint32_t count;
} WGPUQuerySetDescriptor;

typedef struct WGPURenderPassColorAttachment {
  WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  uint32_t depthSlice;  // = WGPU_DEPTH_SLICE_UNDEFINED (required for 2D targets)
  // A single-sample view that receives the averaged result of a multisampled `view`; left null for
  // single-sample targets.
  WGPUTextureView resolveTarget;  // optional
  WGPULoadOp loadOp;
  WGPUStoreOp storeOp;
  WGPUColor clearValue;
} WGPURenderPassColorAttachment;

typedef struct WGPURenderPassDepthStencilAttachment {
  WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  WGPULoadOp depthLoadOp;
  WGPUStoreOp depthStoreOp;
  // Zero-initialisation gives 0.0, the near end of the depth range. With a Less test no fragment
  // would pass against that, so a clear normally needs 1.0 here.
  float depthClearValue;  // = NaN (undefined)
  WGPUBool depthReadOnly;
  WGPULoadOp stencilLoadOp;
  WGPUStoreOp stencilStoreOp;
  uint32_t stencilClearValue;
  WGPUBool stencilReadOnly;
} WGPURenderPassDepthStencilAttachment;

typedef struct WGPURenderPassDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  // The attachments must agree in size and sample count.
  size_t colorAttachmentCount;
  const WGPURenderPassColorAttachment* colorAttachments;
  const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;  // optional
  WGPUQuerySet occlusionQuerySet;                                      // optional
  const WGPUPassTimestampWrites* timestampWrites;                      // optional
} WGPURenderPassDescriptor;

typedef struct WGPUVertexAttribute {
  WGPUChainedStruct* nextInChain;
  WGPUVertexFormat format;
  // Counted from the start of the record, so it can be taken from offsetof on the CPU-side struct.
  uint64_t offset;
  // The number in the shader's @location attribute; it need not follow the order of the attributes
  // array.
  uint32_t shaderLocation;
} WGPUVertexAttribute;

typedef struct WGPUVertexBufferLayout {
  WGPUChainedStruct* nextInChain;
  WGPUVertexStepMode stepMode;  // Undefined = Vertex (when attributes are given)
  // The distance in bytes between records, a multiple of 4. With 0 all vertices read the same
  // record.
  uint64_t arrayStride;
  size_t attributeCount;
  const WGPUVertexAttribute* attributes;
} WGPUVertexBufferLayout;

typedef struct WGPUVertexState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t bufferCount;
  // The position in this array is the slot number passed to wgpuRenderPassEncoderSetVertexBuffer.
  const WGPUVertexBufferLayout* buffers;
} WGPUVertexState;

typedef struct WGPURenderPipelineDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;  // optional: null = layout derived from the shaders
  WGPUVertexState vertex;
  WGPUPrimitiveState primitive;
  const WGPUDepthStencilState* depthStencil;  // optional
  WGPUMultisampleState multisample;
  const WGPUFragmentState* fragment;  // optional
} WGPURenderPipelineDescriptor;

typedef struct WGPURequestAdapterOptions {
  WGPUChainedStruct* nextInChain;
  WGPUFeatureLevel featureLevel;  // Undefined = Core
  WGPUPowerPreference powerPreference;
  WGPUBool forceFallbackAdapter;
  WGPUBackendType backendType;
  // Needed when the adapter has to present to a window, which means creating the surface before
  // requesting the adapter.
  WGPUSurface compatibleSurface;  // optional
} WGPURequestAdapterOptions;

typedef struct WGPUSamplerDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUAddressMode addressModeU;
  WGPUAddressMode addressModeV;
  WGPUAddressMode addressModeW;
  WGPUFilterMode magFilter;
  WGPUFilterMode minFilter;
  WGPUMipmapFilterMode mipmapFilter;
  float lodMinClamp;  // = 0
  // Zero-initialising this to 0 would pin sampling to mip level 0, however small the texture
  // appears.
  float lodMaxClamp;  // = 32
  // Undefined makes an ordinary sampler; another value makes a comparison sampler, which needs a
  // binding layout of type Comparison.
  WGPUCompareFunction compare;
  // Values above 1 require linear filtering for magnification, minification and mipmaps.
  uint16_t maxAnisotropy;  // = 1
} WGPUSamplerDescriptor;

typedef struct WGPUShaderModuleDescriptor {
  WGPUChainedStruct* nextInChain;  // a WGPUShaderSourceWGSL
  WGPUStringView label;
} WGPUShaderModuleDescriptor;

typedef struct WGPUShaderSourceWGSL {  // chain.sType = WGPUSType_ShaderSourceWGSL
  // First member, so the address of the chain is also the address of the whole struct.
  // create_shader_module passes &source.chain and the library gets back to `code` from it.
  WGPUChainedStruct chain;
  WGPUStringView code;
} WGPUShaderSourceWGSL;

typedef struct WGPUSurfaceCapabilities {  // free with wgpuSurfaceCapabilitiesFreeMembers
  WGPUChainedStruct* nextInChain;
  WGPUTextureUsage usages;
  size_t formatCount;
  // Listed in order of preference, so the first entry is the natural choice for the surface
  // configuration.
  const WGPUTextureFormat* formats;
  size_t presentModeCount;
  const WGPUPresentMode* presentModes;
  size_t alphaModeCount;
  const WGPUCompositeAlphaMode* alphaModes;
} WGPUSurfaceCapabilities;

typedef struct WGPUSurfaceConfiguration {
  WGPUChainedStruct* nextInChain;
  WGPUDevice device;
  // Has to be one of the formats in the surface's capabilities, and pipelines drawing to the
  // window must use the same one.
  WGPUTextureFormat format;
  WGPUTextureUsage usage;  // = WGPUTextureUsage_RenderAttachment
  // The size is fixed at configuration time: after the window is resized, the surface has to be
  // configured again. A zero width or height, as for a minimised window, is not valid.
  uint32_t width;
  uint32_t height;
  size_t viewFormatCount;
  const WGPUTextureFormat* viewFormats;
  WGPUCompositeAlphaMode alphaMode;  // = Auto
  WGPUPresentMode presentMode;       // Undefined = Fifo
} WGPUSurfaceConfiguration;

typedef struct WGPUSurfaceDescriptor {
  WGPUChainedStruct* nextInChain;  // a WGPUSurfaceSourceXlibWindow or WGPUSurfaceSourceWindowsHWND
  WGPUStringView label;
} WGPUSurfaceDescriptor;

typedef struct WGPUSurfaceSourceWindowsHWND {  // chain.sType = WGPUSType_SurfaceSourceWindowsHWND
  WGPUChainedStruct chain;
  void* hinstance;  // the module's HINSTANCE
  void* hwnd;       // the window's HWND
} WGPUSurfaceSourceWindowsHWND;

typedef struct WGPUSurfaceSourceXlibWindow {  // chain.sType = WGPUSType_SurfaceSourceXlibWindow
  WGPUChainedStruct chain;
  void* display;    // the X11 Display*
  uint64_t window;  // the X11 Window
} WGPUSurfaceSourceXlibWindow;

typedef struct WGPUSurfaceTexture {
  WGPUChainedStruct* nextInChain;
  // Null unless the status is one of the two Success values. When present it is a reference that
  // the receiver has to release.
  WGPUTexture texture;
  WGPUSurfaceGetCurrentTextureStatus status;
} WGPUSurfaceTexture;

typedef struct WGPUTexelCopyBufferLayout {
  uint64_t offset;
  // An RGBA8 row of 100 texels holds 400 bytes but needs a stride of 512 in a buffer copy, so 112
  // bytes per row are padding. wgpuQueueWriteTexture accepts the tight 400.
  uint32_t bytesPerRow;   // = WGPU_COPY_STRIDE_UNDEFINED; a multiple of 256 for buffer copies
  uint32_t rowsPerImage;  // = WGPU_COPY_STRIDE_UNDEFINED
} WGPUTexelCopyBufferLayout;

typedef struct WGPUTexelCopyBufferInfo {
  WGPUTexelCopyBufferLayout layout;
  WGPUBuffer buffer;
} WGPUTexelCopyBufferInfo;

typedef struct WGPUTexelCopyTextureInfo {
  WGPUTexture texture;
  uint32_t mipLevel;
  WGPUOrigin3D origin;
  WGPUTextureAspect aspect;  // Undefined = All
} WGPUTexelCopyTextureInfo;

typedef struct WGPUTextureDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureUsage usage;
  WGPUTextureDimension dimension;  // Undefined = 2D
  WGPUExtent3D size;
  WGPUTextureFormat format;
  uint32_t mipLevelCount;  // = 1
  uint32_t sampleCount;    // = 1
  // Lists further formats in which views may read the texture, limited to the sRGB or non-sRGB
  // twin of `format`.
  size_t viewFormatCount;
  const WGPUTextureFormat* viewFormats;
} WGPUTextureDescriptor;

typedef struct WGPUTextureViewDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureFormat format;
  WGPUTextureViewDimension dimension;
  uint32_t baseMipLevel;
  // Zero asks for an empty range and fails validation, so a descriptor that is given at all must
  // set both counts.
  uint32_t mipLevelCount;  // = WGPU_MIP_LEVEL_COUNT_UNDEFINED
  uint32_t baseArrayLayer;
  uint32_t arrayLayerCount;  // = WGPU_ARRAY_LAYER_COUNT_UNDEFINED
  WGPUTextureAspect aspect;
  WGPUTextureUsage usage;
} WGPUTextureViewDescriptor;

// Layout checks (x86-64: 8-byte pointers and size_t, 4-byte enums).
static_assert(sizeof(WGPUStringView) == 16);
// 8 bytes of pointer and 4 of tag, rounded up to 16 by the pointer's alignment. Members following
// a chain header therefore start at 16.
static_assert(sizeof(WGPUChainedStruct) == 16);
static_assert(sizeof(WGPUBufferMapCallbackInfo) == 40);
static_assert(sizeof(WGPUUncapturedErrorCallbackInfo) == 32);
// 8 for the chain, 4 * 16 = 64 for the strings and 6 * 4 = 24 for the rest: 96.
static_assert(sizeof(WGPUAdapterInfo) == 96);
// From maxBufferSize at 96: 8 bytes for it and twelve 4-byte limits, 96 + 8 + 48 = 152. A limit
// missing from the struct would let the library write past its end.
static_assert(sizeof(WGPULimits) == 152);
static_assert(offsetof(WGPULimits, maxUniformBufferBindingSize) == 64);
static_assert(offsetof(WGPULimits, maxBufferSize) == 96);
// `binding` ends at 12 and is padded to 16; five 8-byte members follow, 16 + 40 = 56.
static_assert(sizeof(WGPUBindGroupEntry) == 56);
static_assert(sizeof(WGPUBufferBindingLayout) == 24);
// The four layouts take 24 + 16 + 24 + 24 = 88 bytes after offset 32, which gives 120.
static_assert(sizeof(WGPUBindGroupLayoutEntry) == 120);
static_assert(offsetof(WGPUBindGroupLayoutEntry, buffer) == 32);
// 48 bytes up to the limits pointer, 24 for the queue descriptor, then callback infos of 40 and
// 32: 144.
static_assert(sizeof(WGPUDeviceDescriptor) == 144);
static_assert(sizeof(WGPURenderPassColorAttachment) == 72);
// Chain 8, view 8, slice 4 plus 4 of padding, resolve target 8 and two 4-byte operations: 40. Four
// doubles then bring the size to 72.
static_assert(offsetof(WGPURenderPassColorAttachment, clearValue) == 40);
static_assert(sizeof(WGPUVertexAttribute) == 32);
static_assert(sizeof(WGPUVertexBufferLayout) == 40);
static_assert(sizeof(WGPUCompilationMessage) == 64);
// 8 + 4 + 12 + 4 = 28 bytes of members, rounded up to 32 for the 8-byte alignment of the handle.
static_assert(sizeof(WGPUTexelCopyTextureInfo) == 32);
static_assert(sizeof(WGPUTexelCopyBufferInfo) == 24);
static_assert(sizeof(WGPUTextureDescriptor) == 80);
// Chain, label and layout take 32, the vertex state 64, the primitive state 32, the depth pointer
// 8, the multisample state 24 and the fragment pointer 8: 168 together.
static_assert(sizeof(WGPURenderPipelineDescriptor) == 168);
static_assert(sizeof(WGPUSurfaceConfiguration) == 64);

// [SECTION] Functions -----------------------------------------------------------

// Instance
// The instance descriptor's layout differs between library releases. The
// linked build has the capabilities form (wgpuGetInstanceCapabilities, no
// wgpuGetInstanceFeatures): a capabilities record inside the descriptor,
// whose timedWaitAnyEnable allows wgpuInstanceWaitAny with a timeout.
typedef struct WGPUInstanceCapabilities {
  WGPUChainedStruct* nextInChain;
  // Has to be requested when the instance is created. Without it, wgpuInstanceWaitAny accepts a
  // timeout of 0 only, and wait_future falls back to polling with short sleeps.
  WGPUBool timedWaitAnyEnable;
  size_t timedWaitAnyMaxCount;
} WGPUInstanceCapabilities;
typedef struct WGPUInstanceDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUInstanceCapabilities features;
} WGPUInstanceDescriptor;
WGPUStatus wgpuGetInstanceCapabilities(WGPUInstanceCapabilities* capabilities);
WGPUInstance wgpuCreateInstance(const WGPUInstanceDescriptor* descriptor);
WGPUSurface wgpuInstanceCreateSurface(WGPUInstance instance, const WGPUSurfaceDescriptor* descriptor);
// Runs callbacks on the calling thread, so they must not take a lock that the caller already
// holds.
void wgpuInstanceProcessEvents(WGPUInstance instance);
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance, const WGPURequestAdapterOptions* options,
                                      WGPURequestAdapterCallbackInfo callbackInfo);
// The timeout is in nanoseconds, and 0 checks once without blocking. The array is updated in
// place, so it must be writable and stay valid for the call.
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount,
                                   WGPUFutureWaitInfo* futures, uint64_t timeoutNS);
void wgpuInstanceAddRef(WGPUInstance instance);
void wgpuInstanceRelease(WGPUInstance instance);

// Adapter
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits);
WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                    WGPURequestDeviceCallbackInfo callbackInfo);
// Takes the struct by value, so the caller's copy keeps its pointers, which must not be used after
// the call.
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo adapterInfo);
void wgpuAdapterAddRef(WGPUAdapter adapter);
void wgpuAdapterRelease(WGPUAdapter adapter);

// Device
WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device, const WGPUBindGroupDescriptor* descriptor);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(WGPUDevice device,
                                                    const WGPUBindGroupLayoutDescriptor* descriptor);
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, const WGPUBufferDescriptor* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device,
                                                  const WGPUCommandEncoderDescriptor* descriptor);
// Errors reach the device's error scopes or the uncaptured-error callback, and the call may still
// return a handle. A non-null result does not prove that the pipeline is valid.
WGPUComputePipeline wgpuDeviceCreateComputePipeline(WGPUDevice device,
                                                    const WGPUComputePipelineDescriptor* descriptor);
// Reports failures through the callback's status instead. The callback runs according to the mode
// in its info, so the caller has to wait or process events accordingly.
WGPUFuture wgpuDeviceCreateComputePipelineAsync(WGPUDevice device, const WGPUComputePipelineDescriptor* descriptor,
                                                WGPUCreateComputePipelineAsyncCallbackInfo callbackInfo);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device,
                                                  const WGPUPipelineLayoutDescriptor* descriptor);
WGPUQuerySet wgpuDeviceCreateQuerySet(WGPUDevice device, const WGPUQuerySetDescriptor* descriptor);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device,
                                                  const WGPURenderPipelineDescriptor* descriptor);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, const WGPUSamplerDescriptor* descriptor);
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device,
                                              const WGPUShaderModuleDescriptor* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, const WGPUTextureDescriptor* descriptor);
// Ends the device at once, even while references to it exist; those references still have to be
// released.
void wgpuDeviceDestroy(WGPUDevice device);
WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPULimits* limits);
WGPUStatus wgpuDeviceGetAdapterInfo(WGPUDevice device, WGPUAdapterInfo* adapterInfo);
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);  // returns a new reference
// Scopes form a stack: the innermost one with a matching filter catches the error, and pops must
// balance pushes. Pop returns a future, since the errors may not be known yet.
void wgpuDevicePushErrorScope(WGPUDevice device, WGPUErrorFilter filter);
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice device, WGPUPopErrorScopeCallbackInfo callbackInfo);
void wgpuDeviceAddRef(WGPUDevice device);
void wgpuDeviceRelease(WGPUDevice device);

// Queue
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, const WGPUCommandBuffer* commands);
// Covers work submitted before this call, so the submit has to come first.
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo);
// The data is copied before the call returns. Writes take effect before command buffers submitted
// later: two writes to the same range followed by one submit leave all its commands seeing the
// second. Offset and size must be multiples of 4.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset,
                          const void* data, size_t size);
void wgpuQueueWriteTexture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination,
                           const void* data, size_t dataSize,
                           const WGPUTexelCopyBufferLayout* dataLayout,
                           const WGPUExtent3D* writeSize);
void wgpuQueueAddRef(WGPUQueue queue);
void wgpuQueueRelease(WGPUQueue queue);

// Buffer
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                              WGPUBufferMapCallbackInfo callbackInfo);
// Gives null when the buffer is not mapped or the range is not acceptable, so the result needs a
// check before writing, as in create_buffer. The pointer ends with the unmap.
void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
// The variant for buffers mapped with WGPUMapMode_Read, where the writable one does not apply.
const void* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
uint64_t wgpuBufferGetSize(WGPUBuffer buffer);
WGPUBufferUsage wgpuBufferGetUsage(WGPUBuffer buffer);
WGPUBufferMapState wgpuBufferGetMapState(WGPUBuffer buffer);
void wgpuBufferUnmap(WGPUBuffer buffer);
// Frees the memory without waiting for the last reference. Commands that use the buffer must not
// be submitted afterwards.
void wgpuBufferDestroy(WGPUBuffer buffer);
void wgpuBufferAddRef(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

// Texture, texture view, sampler
WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, const WGPUTextureViewDescriptor* descriptor);
uint32_t wgpuTextureGetWidth(WGPUTexture texture);
uint32_t wgpuTextureGetHeight(WGPUTexture texture);
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture);
WGPUTextureUsage wgpuTextureGetUsage(WGPUTexture texture);
void wgpuTextureDestroy(WGPUTexture texture);
void wgpuTextureAddRef(WGPUTexture texture);
void wgpuTextureRelease(WGPUTexture texture);
void wgpuTextureViewAddRef(WGPUTextureView textureView);
void wgpuTextureViewRelease(WGPUTextureView textureView);
void wgpuSamplerAddRef(WGPUSampler sampler);
void wgpuSamplerRelease(WGPUSampler sampler);

// Shader module
WGPUFuture wgpuShaderModuleGetCompilationInfo(WGPUShaderModule shaderModule,
                                              WGPUCompilationInfoCallbackInfo callbackInfo);
void wgpuShaderModuleAddRef(WGPUShaderModule shaderModule);
void wgpuShaderModuleRelease(WGPUShaderModule shaderModule);

// Bind groups, layouts, pipelines
void wgpuBindGroupAddRef(WGPUBindGroup bindGroup);
void wgpuBindGroupRelease(WGPUBindGroup bindGroup);
void wgpuBindGroupLayoutAddRef(WGPUBindGroupLayout bindGroupLayout);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout bindGroupLayout);
void wgpuPipelineLayoutAddRef(WGPUPipelineLayout pipelineLayout);
void wgpuPipelineLayoutRelease(WGPUPipelineLayout pipelineLayout);
// Returns a new reference to be released. A layout derived from the shader fits bind groups for
// this pipeline alone, so sharing groups between pipelines takes an explicit layout.
WGPUBindGroupLayout wgpuComputePipelineGetBindGroupLayout(WGPUComputePipeline pipeline, uint32_t groupIndex);
void wgpuComputePipelineAddRef(WGPUComputePipeline pipeline);
void wgpuComputePipelineRelease(WGPUComputePipeline pipeline);
WGPUBindGroupLayout wgpuRenderPipelineGetBindGroupLayout(WGPURenderPipeline pipeline, uint32_t groupIndex);
void wgpuRenderPipelineAddRef(WGPURenderPipeline pipeline);
void wgpuRenderPipelineRelease(WGPURenderPipeline pipeline);

// Query sets (timestamps, when the adapter has them)
void wgpuQuerySetDestroy(WGPUQuerySet querySet);
void wgpuQuerySetAddRef(WGPUQuerySet querySet);
void wgpuQuerySetRelease(WGPUQuerySet querySet);

// Command encoder and command buffer
WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass(WGPUCommandEncoder encoder,
                                                          const WGPUComputePassDescriptor* descriptor);
// The command encoder is locked while the pass is open: copies and other passes have to wait until
// the pass has been ended.
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder encoder,
                                                        const WGPURenderPassDescriptor* descriptor);
void wgpuCommandEncoderClearBuffer(WGPUCommandEncoder encoder, WGPUBuffer buffer, uint64_t offset,
                                   uint64_t size);
// Offsets and size are multiples of 4, and source and destination must be different buffers.
void wgpuCommandEncoderCopyBufferToBuffer(WGPUCommandEncoder encoder, WGPUBuffer source,
                                          uint64_t sourceOffset, WGPUBuffer destination,
                                          uint64_t destinationOffset, uint64_t size);
void wgpuCommandEncoderCopyBufferToTexture(WGPUCommandEncoder encoder,
                                           const WGPUTexelCopyBufferInfo* source,
                                           const WGPUTexelCopyTextureInfo* destination,
                                           const WGPUExtent3D* copySize);
// Rows land in the buffer at the padded stride of WGPUTexelCopyBufferLayout, so a reader that
// wants tightly packed rows has to copy them one by one.
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder encoder,
                                           const WGPUTexelCopyTextureInfo* source,
                                           const WGPUTexelCopyBufferInfo* destination,
                                           const WGPUExtent3D* copySize);
// Writes 8 bytes per query, so two timestamps need 16 bytes. The destination needs QueryResolve
// usage and an offset that is a multiple of 256.
void wgpuCommandEncoderResolveQuerySet(WGPUCommandEncoder encoder, WGPUQuerySet querySet,
                                       uint32_t firstQuery, uint32_t queryCount,
                                       WGPUBuffer destination, uint64_t destinationOffset);
// The encoder cannot record further after this, and all its passes must have been ended first.
// Errors made while recording are reported here.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder encoder,
                                           const WGPUCommandBufferDescriptor* descriptor);
void wgpuCommandEncoderAddRef(WGPUCommandEncoder encoder);
void wgpuCommandEncoderRelease(WGPUCommandEncoder encoder);
void wgpuCommandBufferAddRef(WGPUCommandBuffer commandBuffer);
void wgpuCommandBufferRelease(WGPUCommandBuffer commandBuffer);

// Compute pass
void wgpuComputePassEncoderSetPipeline(WGPUComputePassEncoder pass, WGPUComputePipeline pipeline);
// Takes one offset for each binding declared with hasDynamicOffset, ordered by binding number.
void wgpuComputePassEncoderSetBindGroup(WGPUComputePassEncoder pass, uint32_t groupIndex,
                                        WGPUBindGroup group, size_t dynamicOffsetCount,
                                        const uint32_t* dynamicOffsets);
// Counts workgroups, not invocations: 1000 items at a workgroup size of 64 need (1000 + 63) / 64 =
// 16 groups, and the shader has to skip the 24 surplus invocations.
void wgpuComputePassEncoderDispatchWorkgroups(WGPUComputePassEncoder pass, uint32_t x, uint32_t y,
                                              uint32_t z);
// Reads three uint32 counts, 12 bytes, from a buffer with Indirect usage when the GPU executes the
// command, so an earlier pass can compute them.
void wgpuComputePassEncoderDispatchWorkgroupsIndirect(WGPUComputePassEncoder pass,
                                                      WGPUBuffer indirectBuffer,
                                                      uint64_t indirectOffset);
// Releasing the encoder does not end the pass; this call has to come before the command encoder is
// finished.
void wgpuComputePassEncoderEnd(WGPUComputePassEncoder pass);
void wgpuComputePassEncoderAddRef(WGPUComputePassEncoder pass);
void wgpuComputePassEncoderRelease(WGPUComputePassEncoder pass);

// Render pass
void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline);
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder pass, uint32_t groupIndex,
                                       WGPUBindGroup group, size_t dynamicOffsetCount,
                                       const uint32_t* dynamicOffsets);
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder pass, uint32_t slot,
                                          WGPUBuffer buffer, uint64_t offset, uint64_t size);
void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder pass, WGPUBuffer buffer,
                                         WGPUIndexFormat format, uint64_t offset, uint64_t size);
// Coordinates are in pixels with y running downwards from the top, and depths lie between 0 and 1.
void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder pass, float x, float y, float width,
                                      float height, float minDepth, float maxDepth);
// The rectangle must lie inside the render target, so callers have to clip it first.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder pass, uint32_t x, uint32_t y,
                                         uint32_t width, uint32_t height);
void wgpuRenderPassEncoderSetBlendConstant(WGPURenderPassEncoder pass, const WGPUColor* color);
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder pass, uint32_t vertexCount,
                               uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance);
// baseVertex is added to the index after it is read: index 3 with baseVertex 100 fetches vertex
// 103. It is signed, so meshes can share one vertex buffer with their own index ranges.
void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder pass, uint32_t indexCount,
                                      uint32_t instanceCount, uint32_t firstIndex,
                                      int32_t baseVertex, uint32_t firstInstance);
// Reads four uint32 values, 16 bytes: vertex count, instance count, first vertex and first
// instance.
void wgpuRenderPassEncoderDrawIndirect(WGPURenderPassEncoder pass, WGPUBuffer indirectBuffer,
                                       uint64_t indirectOffset);
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderAddRef(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder pass);

// Surface
void wgpuSurfaceConfigure(WGPUSurface surface, const WGPUSurfaceConfiguration* config);
WGPUStatus wgpuSurfaceGetCapabilities(WGPUSurface surface, WGPUAdapter adapter,
                                      WGPUSurfaceCapabilities* capabilities);
// Check the status in the result before using its texture. One frame runs as acquire, draw, submit
// and present, in that order.
void wgpuSurfaceGetCurrentTexture(WGPUSurface surface, WGPUSurfaceTexture* surfaceTexture);
// Hands the current texture to the window system; it cannot be drawn to afterwards, and the next
// frame acquires a new one.
WGPUStatus wgpuSurfacePresent(WGPUSurface surface);
void wgpuSurfaceUnconfigure(WGPUSurface surface);
// Frees the three arrays. As the struct is passed by value, the caller's array pointers dangle
// afterwards.
void wgpuSurfaceCapabilitiesFreeMembers(WGPUSurfaceCapabilities surfaceCapabilities);
void wgpuSurfaceAddRef(WGPUSurface surface);
void wgpuSurfaceRelease(WGPUSurface surface);

}  // extern "C"
