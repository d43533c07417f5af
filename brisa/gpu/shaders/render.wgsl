// Render stage: every visible splat is one instance of a four-vertex strip,
// a quad whose centre, axes, colour and extent the projection pass wrote into
// the splat's record; the fragment stage applies the Gaussian falloff.
// Instances follow the sorted visible list, so with "over" blending the
// splats composite back to front.

const max_radius: f32 = 2.0;

const display_mode_splat: u32 = 0u;
const display_mode_ellipse: u32 = 1u;
const display_mode_point: u32 = 2u;

const query_type_hit: u32 = 1u;

struct Camera {
    view: mat4x4<f32>,
    proj: mat4x4<f32>,
    size: vec2<f32>,
    padding: vec2<f32>,
}

struct GaussianTransform {
    size: f32,
    flags: u32,
}

struct SplatRecord {
    clip: vec4<f32>,
    axes: vec4<f32>,
    color: vec2<u32>,
    extent: f32,
    index: u32,
}

struct Query {
    content_u32: vec4<u32>,
    content_f32: vec4<f32>,
}

struct QueryResult {
    content_u32: vec4<u32>,
    content_f32: vec4<f32>,
}

@group(0) @binding(0) var<uniform> camera: Camera;
@group(0) @binding(1) var<uniform> gaussian_transform: GaussianTransform;
@group(0) @binding(2) var<storage, read> splat_records: array<SplatRecord>;
@group(0) @binding(3) var<uniform> query: Query;
@group(0) @binding(4) var<storage, read_write> query_result_count: atomic<u32>;
@group(0) @binding(5) var<storage, read_write> query_results: array<QueryResult>;

struct FragmentInput {
    @builtin(position) clip_pos: vec4<f32>,
    @location(0) quad_offset: vec2<f32>,
    @location(1) @interpolate(flat) color: vec4<f32>,
    @location(2) @interpolate(flat) display_mode: u32,
    @location(3) @interpolate(flat) index: u32,
    @location(4) coords: vec2<f32>,
    @location(5) @interpolate(flat) depth: f32,
}

// Viewport coordinates of a normalised device point: origin top-left, y down.
fn viewport_coords(ndc: vec2<f32>) -> vec2<f32> {
    return (vec2<f32>(ndc.x, -ndc.y) + 1.0) * camera.size * 0.5;
}

// The strip's corners: (1, -1), (-1, -1), (1, 1), (-1, 1).
fn quad_corner(vertex_index: u32) -> vec2<f32> {
    return vec2<f32>(select(-1.0, 1.0, (vertex_index & 1u) == 0u), select(-1.0, 1.0, vertex_index >= 2u));
}

@vertex
fn vert_main(@builtin(vertex_index) vertex_index: u32,
             @builtin(instance_index) instance_index: u32) -> FragmentInput {
    let s = splat_records[instance_index];
    let corner = quad_corner(vertex_index);
    let clip = vec4<f32>(s.clip.xy + corner.x * s.axes.xy + corner.y * s.axes.zw, s.clip.zw);

    var out: FragmentInput;
    out.clip_pos = clip;
    out.quad_offset = corner * s.extent;
    out.color = vec4<f32>(unpack2x16float(s.color.x), unpack2x16float(s.color.y));
    out.display_mode = gaussian_transform.flags & 0xFFu;
    out.index = s.index;
    out.coords = viewport_coords(clip.xy / clip.w);
    out.depth = clip.z / clip.w;
    return out;
}

@fragment
fn frag_main(in: FragmentInput) -> @location(0) vec4<f32> {
    let r2 = dot(in.quad_offset, in.quad_offset);
    var out = vec4<f32>(0.0);
    if (in.display_mode == display_mode_splat) {
        if (r2 > max_radius * max_radius) {
            discard;
        }
        out = vec4<f32>(in.color.rgb, in.color.a * exp(-r2));
    } else if (in.display_mode == display_mode_ellipse) {
        if (r2 > max_radius * max_radius) {
            discard;
        }
        let outline = select(0.0, 1.0, r2 > 1.9 * 1.9);
        out = vec4<f32>(in.color.rgb, in.color.a + (1.0 - in.color.a) * outline);
    } else if (in.display_mode == display_mode_point) {
        out = vec4<f32>(in.color.rgb, 1.0);
    }

    if ((query.content_u32.x >> 24u) == query_type_hit) {
        let d = query.content_f32.xy - in.coords;
        if (dot(d, d) < 1.0) {
            let slot = atomicAdd(&query_result_count, 1u);
            query_results[slot] = QueryResult(vec4<u32>(in.index, 0u, 0u, 0u), vec4<f32>(in.depth, out.a, 0.0, 0.0));
        }
    }
    return out;
}
