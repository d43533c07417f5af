// Preprocess stage: one invocation per splat culls its centre against the view
// volume, appends the visible splat to the draw list with its depth key and
// counts it into the draw's instance count. pre_main resets the counters
// before, post_main turns the count into the sort's dispatch size and pads the
// key array after.
//
// Placeholders filled in at creation: {{workgroup_size}} ("X, 1, 1") and the
// two packed-splat fields. Lines between the feature markers are commented out
// while their feature is disabled.

const workgroup_size: vec3<u32> = vec3<u32>({{workgroup_size}});

// Keys per radix sort block (256 invocations x 15 keys); the visible count is
// rounded up to whole blocks.
const sort_block_size: u32 = 3840u;
// Fills the key array behind the visible keys; above every real key (0..1).
const padding_key: f32 = 2.0;

const query_type_none: u32 = 0u;
const query_type_hit: u32 = 1u;
const query_type_rect: u32 = 2u;
const query_type_brush: u32 = 3u;
const query_type_texture: u32 = 4u;

const query_selection_op_none: u32 = 0u;
const query_selection_op_set: u32 = 1u;
const query_selection_op_remove: u32 = 2u;
const query_selection_op_add: u32 = 3u;

const edit_flag_enabled: u32 = 1u;
const edit_flag_hidden: u32 = 2u;
const edit_flag_override_color: u32 = 4u;

struct Camera {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    size: vec2<f32>,
    padding: vec2<f32>,
}

struct ModelTransform {
    pos: vec3<f32>,
    quat: vec4<f32>,
    scale: vec3<f32>,
}

struct Gaussian {
    pos: vec3<f32>,
    color: u32,
    {{gaussian_sh_field}}
    {{gaussian_cov3d_field}}
}

struct IndirectArgs {
    vertex_count: u32,
    instance_count: atomic<u32>,
    first_vertex: u32,
    first_instance: u32,
}

struct RadixSortDispatchIndirectArgs {
    x: u32,
    y: u32,
    z: u32,
}

struct Query {
    content_u32: vec4<u32>,
    content_f32: vec4<f32>,
}

struct QueryResult {
    content_u32: vec4<u32>,
    content_f32: vec4<f32>,
}

struct GaussianEdit {
    flag_hsv: u32,
    contr_expo_gamma_alpha: u32,
}

@group(0) @binding(0) var<uniform> camera: Camera;
@group(0) @binding(1) var<uniform> model_transform: ModelTransform;
@group(0) @binding(2) var<storage, read> gaussians: array<Gaussian>;
@group(0) @binding(3) var<storage, read_write> indirect_args: IndirectArgs;
@group(0) @binding(4) var<storage, read_write> radix_sort_indirect_args: RadixSortDispatchIndirectArgs;
@group(0) @binding(5) var<storage, read_write> indirect_indices: array<u32>;
@group(0) @binding(6) var<storage, read_write> gaussians_depth: array<f32>;
@group(0) @binding(7) var<uniform> query: Query;
@group(0) @binding(8) var<storage, read_write> query_result_count: atomic<u32>;
@group(0) @binding(9) var<storage, read_write> query_results: array<QueryResult>;
@group(0) @binding(10) var<storage, read_write> gaussians_edit: array<GaussianEdit>;
@group(0) @binding(11) var<storage, read> selection: array<u32>;
@group(0) @binding(12) var<uniform> selection_edit: GaussianEdit;

// Feature query texture begin
@group(0) @binding({{query_texture_binding}}) var query_texture: texture_2d<u32>;
// Feature query texture end

// Feature mask begin
@group(0) @binding({{mask_binding}}) var<storage, read> mask: array<u32>;
// Feature mask end

fn query_type() -> u32 {
    return query.content_u32.x >> 24u;
}

fn is_selected(index: u32) -> bool {
    return (selection[index / 32u] & (1u << (index % 32u))) != 0u;
}

fn edit_has(edit: GaussianEdit, flag: u32) -> bool {
    let wanted = edit_flag_enabled | flag;
    return (edit.flag_hsv & wanted) == wanted;
}

// Rotation matrix of a unit quaternion (x, y, z, w).
fn quat_to_mat3(q: vec4<f32>) -> mat3x3<f32> {
    let x2 = q.x + q.x;
    let y2 = q.y + q.y;
    let z2 = q.z + q.z;
    let xx = q.x * x2;
    let xy = q.x * y2;
    let xz = q.x * z2;
    let yy = q.y * y2;
    let yz = q.y * z2;
    let zz = q.z * z2;
    let wx = q.w * x2;
    let wy = q.w * y2;
    let wz = q.w * z2;
    return mat3x3<f32>(
        vec3<f32>(1.0 - (yy + zz), xy + wz, xz - wy),
        vec3<f32>(xy - wz, 1.0 - (xx + zz), yz + wx),
        vec3<f32>(xz + wy, yz - wx, 1.0 - (xx + yy)),
    );
}

// translation(pos) * rotation(quat) * scale(scale)
fn model_matrix() -> mat4x4<f32> {
    let r = quat_to_mat3(model_transform.quat);
    let s = model_transform.scale;
    return mat4x4<f32>(
        vec4<f32>(r[0] * s.x, 0.0),
        vec4<f32>(r[1] * s.y, 0.0),
        vec4<f32>(r[2] * s.z, 0.0),
        vec4<f32>(model_transform.pos, 1.0),
    );
}

// Viewport coordinates of a normalised device point: origin top-left, y down.
fn viewport_coords(ndc: vec2<f32>) -> vec2<f32> {
    return (vec2<f32>(ndc.x, -ndc.y) + 1.0) * camera.size * 0.5;
}

fn append_query_result(index: u32) {
    let slot = atomicAdd(&query_result_count, 1u);
    query_results[slot] = QueryResult(vec4<u32>(index, 0u, 0u, 0u), vec4<f32>(0.0));
}

// Rectangle and brush queries are answered here; hit queries by the render stage.
fn run_query(index: u32, ndc: vec2<f32>) {
    let c = viewport_coords(ndc);
    let kind = query_type();
    if (kind == query_type_rect) {
        let top_left = query.content_f32.xy;
        let bottom_right = query.content_f32.zw;
        if (c.x < top_left.x || c.y < top_left.y || c.x > bottom_right.x || c.y > bottom_right.y) {
            return;
        }
        append_query_result(index);
    } else if (kind == query_type_brush) {
        let s = query.content_f32.xy;
        let e = query.content_f32.zw;
        let radius = f32(query.content_u32.y);
        let se = e - s;
        // A stroke of one point (a click) is a disc around it.
        let length2 = dot(se, se);
        let f = select(clamp(dot(c - s, se) / length2, 0.0, 1.0), 0.0, length2 == 0.0);
        let d = (c - s) - f * se;
        if (dot(d, d) <= radius * radius) {
            append_query_result(index);
        }
    }
// Feature query texture begin
    else if (kind == query_type_texture) {
        let texel = textureLoad(query_texture, vec2<i32>(c), 0).r;
        if (texel != 0u) {
            append_query_result(index);
        }
    }
// Feature query texture end
}

@compute @workgroup_size(1)
fn pre_main() {
    atomicStore(&indirect_args.instance_count, 0u);
    if (query_type() != query_type_none) {
        atomicStore(&query_result_count, 0u);
    }
}

@compute @workgroup_size({{workgroup_size}})
fn main(@builtin(workgroup_id) workgroup_id: vec3<u32>, @builtin(local_invocation_id) local_id: vec3<u32>) {
    let x = workgroup_size.x;
    let y = workgroup_size.y;
    let z = workgroup_size.z;
    let index = workgroup_id.x * (x * y * z) + local_id.x + local_id.y * x + local_id.z * x * y;
    if (index >= arrayLength(&gaussians)) {
        return;
    }

// Feature mask begin
    if ((mask[index / 32u] & (1u << (index % 32u))) == 0u) {
        return;
    }
// Feature mask end

    if (is_selected(index) && (selection_edit.flag_hsv & edit_flag_enabled) != 0u) {
        gaussians_edit[index] = selection_edit;
    }
    if (edit_has(gaussians_edit[index], edit_flag_hidden)) {
        return;
    }

    let world = model_matrix() * vec4<f32>(gaussians[index].pos, 1.0);
    let clip = camera.proj * camera.view * world;
    let ndc = clip.xyz / clip.w;
    // The centre alone decides; faces count as inside. Points behind the
    // camera land beyond the far face, and not-a-number fails every test.
    let inside = ndc.x >= -1.0 && ndc.x <= 1.0 && ndc.y >= -1.0 && ndc.y <= 1.0 && ndc.z >= 0.0 && ndc.z <= 1.0;
    if (!inside) {
        return;
    }

    let slot = atomicAdd(&indirect_args.instance_count, 1u);
    indirect_indices[slot] = index;
    run_query(index, ndc.xy);
    // 1 at the near plane, 0 at the far one: the ascending sort puts the
    // farthest splat first.
    gaussians_depth[slot] = 1.0 - ndc.z;
}

@compute @workgroup_size(1)
fn post_main() {
    let visible = atomicLoad(&indirect_args.instance_count);
    let blocks = (visible + sort_block_size - 1u) / sort_block_size;
    radix_sort_indirect_args.x = blocks;
    radix_sort_indirect_args.y = 1u;
    radix_sort_indirect_args.z = 1u;
    let padded = min(blocks * sort_block_size, arrayLength(&gaussians_depth));
    for (var i = visible; i < padded; i += 1u) {
        gaussians_depth[i] = padding_key;
    }
}
