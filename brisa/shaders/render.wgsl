// Render stage: every visible splat is one instance of six vertices, a quad
// stretched along the principal axes of the splat's projected covariance,
// coloured by its base colour plus spherical harmonics; the fragment stage
// applies the Gaussian falloff. Instances follow the sorted visible list, so
// with "over" blending the splats composite back to front.
//
// Placeholders filled in at creation: the packed-splat fields and their unpack
// functions.

const max_radius: f32 = 2.0;
const point_size: f32 = 0.01;

const display_mode_splat: u32 = 0u;
const display_mode_ellipse: u32 = 1u;
const display_mode_point: u32 = 2u;

const query_type_hit: u32 = 1u;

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

struct GaussianTransform {
    size: f32,
    flags: u32,
}

struct Gaussian {
    pos: vec3<f32>,
    color: u32,
    {{gaussian_sh_field}}
    {{gaussian_cov3d_field}}
}

struct Query {
    content_u32: vec4<u32>,
    content_f32: vec4<f32>,
}

struct QueryResult {
    content_u32: vec4<u32>,
    content_f32: vec4<f32>,
}

struct SelectionHighlight {
    color: vec4<f32>,
}

struct GaussianEdit {
    flag_hsv: u32,
    contr_expo_gamma_alpha: u32,
}

@group(0) @binding(0) var<uniform> camera: Camera;
@group(0) @binding(1) var<uniform> model_transform: ModelTransform;
@group(0) @binding(2) var<uniform> gaussian_transform: GaussianTransform;
@group(0) @binding(3) var<storage, read> gaussians: array<Gaussian>;
@group(0) @binding(4) var<storage, read> indirect_indices: array<u32>;
@group(0) @binding(5) var<uniform> query: Query;
@group(0) @binding(6) var<storage, read_write> query_result_count: atomic<u32>;
@group(0) @binding(7) var<storage, read_write> query_results: array<QueryResult>;
@group(0) @binding(8) var<uniform> selection_highlight: SelectionHighlight;
@group(0) @binding(9) var<storage, read> selection: array<u32>;
@group(0) @binding(10) var<storage, read> gaussians_edit: array<GaussianEdit>;

struct FragmentInput {
    @builtin(position) clip_pos: vec4<f32>,
    @location(0) quad_offset: vec2<f32>,
    @location(1) color: vec4<f32>,
    @location(2) @interpolate(flat) display_mode: u32,
    @location(3) @interpolate(flat) index: u32,
    @location(4) coords: vec2<f32>,
    @location(5) @interpolate(flat) depth: f32,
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

// rotation(quat) * scale(scale), the model's linear part.
fn model_sr() -> mat3x3<f32> {
    let r = quat_to_mat3(model_transform.quat);
    let s = model_transform.scale;
    return mat3x3<f32>(r[0] * s.x, r[1] * s.y, r[2] * s.z);
}

// Inverse of model_sr(): scale^-1 * rotation^T.
fn model_sr_inverse() -> mat3x3<f32> {
    let rt = transpose(quat_to_mat3(model_transform.quat));
    let s = 1.0 / model_transform.scale;
    return mat3x3<f32>(rt[0] * s, rt[1] * s, rt[2] * s);
}

// Viewport coordinates of a normalised device point: origin top-left, y down.
fn viewport_coords(ndc: vec2<f32>) -> vec2<f32> {
    return (vec2<f32>(ndc.x, -ndc.y) + 1.0) * camera.size * 0.5;
}

fn rgb_to_hsv(c: vec3<f32>) -> vec3<f32> {
    let k = vec4<f32>(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    let p = select(vec4<f32>(c.b, c.g, k.w, k.z), vec4<f32>(c.g, c.b, k.x, k.y), c.b < c.g);
    let q = select(vec4<f32>(p.x, p.y, p.w, c.r), vec4<f32>(c.r, p.y, p.z, p.x), p.x < c.r);
    let d = q.x - min(q.w, q.y);
    let e = 1.0e-10;
    return vec3<f32>(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

fn hsv_to_rgb(c: vec3<f32>) -> vec3<f32> {
    let k = vec4<f32>(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    let p = abs(fract(c.xxx + k.xyz) * 6.0 - k.www);
    return c.z * mix(k.xxx, clamp(p - k.xxx, vec3<f32>(0.0), vec3<f32>(1.0)), c.y);
}

// The edit record's colour changes, applied to the base colour.
fn apply_edit(color: vec4<f32>, edit: GaussianEdit) -> vec4<f32> {
    if ((edit.flag_hsv & edit_flag_enabled) == 0u) {
        return color;
    }
    let bytes = unpack4x8unorm(edit.flag_hsv);
    var rgb = color.rgb;
    if (edit_has(edit, edit_flag_override_color)) {
        rgb = bytes.yzw;
    } else {
        let hsv = rgb_to_hsv(rgb);
        let h = clamp(fract(hsv.x + bytes.y), 0.0, 1.0);
        let s = clamp(hsv.y * 2.0 * bytes.z, 0.0, 1.0);
        let v = clamp(hsv.z * 2.0 * bytes.w, 0.0, 1.0);
        rgb = hsv_to_rgb(vec3<f32>(h, s, v));
    }
    let ceg = unpack4x8unorm(edit.contr_expo_gamma_alpha);
    let contrast = 2.0 * ceg.x - 1.0;
    let k = 259.0 / 255.0;
    let factor = k * (contrast + 1.0) / (k - contrast);
    rgb = (rgb - 0.5) * factor + 0.5;
    rgb = rgb * exp2(10.0 * ceg.y - 5.0);
    rgb = pow(rgb, vec3<f32>(5.0 * ceg.z));
    return vec4<f32>(rgb, color.a * 2.0 * ceg.w);
}

// View-dependent colour of splat g at world position p.
fn splat_color(g: u32, p: vec3<f32>) -> vec4<f32> {
    let packed = unpack4x8unorm(gaussians[g].color);
    let selected = is_selected(g);
    let highlight = selection_highlight.color;
    if (selected && highlight.a == 1.0) {
        return vec4<f32>(highlight.rgb, packed.a);
    }

    let rv = mat3x3<f32>(camera.view[0].xyz, camera.view[1].xyz, camera.view[2].xyz);
    let camera_pos = -(transpose(rv) * camera.view[3].xyz);
    let dir = -normalize(model_sr_inverse() * (camera_pos - p));

    var base = apply_edit(packed, gaussians_edit[g]);
    let flags = gaussian_transform.flags;
    if (((flags >> 16u) & 0xFFu) != 0u) {
        base = vec4<f32>(vec3<f32>(0.5), base.a);
    }

    let degree = (flags >> 8u) & 0xFFu;
    let x = dir.x;
    let y = dir.y;
    let z = dir.z;
    var sum = base.rgb;
    if (degree >= 1u) {
        sum += 0.4886025 * (-gaussian_unpack_sh(g, 1u) * y + gaussian_unpack_sh(g, 2u) * z - gaussian_unpack_sh(g, 3u) * x);
    }
    if (degree >= 2u) {
        let xx = x * x;
        let yy = y * y;
        let zz = z * z;
        sum += 1.0925484 * x * y * gaussian_unpack_sh(g, 4u)
            - 1.0925484 * y * z * gaussian_unpack_sh(g, 5u)
            + 0.3153916 * (2.0 * zz - xx - yy) * gaussian_unpack_sh(g, 6u)
            - 1.0925484 * x * z * gaussian_unpack_sh(g, 7u)
            + 0.5462742 * (xx - yy) * gaussian_unpack_sh(g, 8u);
    }
    if (degree >= 3u) {
        let xx = x * x;
        let yy = y * y;
        let zz = z * z;
        sum += -0.5900436 * y * (3.0 * xx - yy) * gaussian_unpack_sh(g, 9u)
            + 2.8906114 * x * y * z * gaussian_unpack_sh(g, 10u)
            - 0.4570458 * y * (4.0 * zz - xx - yy) * gaussian_unpack_sh(g, 11u)
            + 0.3731763 * z * (2.0 * zz - 3.0 * xx - 3.0 * yy) * gaussian_unpack_sh(g, 12u)
            - 0.4570458 * x * (4.0 * zz - xx - yy) * gaussian_unpack_sh(g, 13u)
            + 1.4453057 * z * (xx - yy) * gaussian_unpack_sh(g, 14u)
            - 0.5900436 * x * (xx - 3.0 * yy) * gaussian_unpack_sh(g, 15u);
    }
    var rgb = max(sum, vec3<f32>(0.0));
    if (selected && highlight.a > 0.0 && highlight.a < 1.0) {
        rgb = mix(rgb, highlight.rgb, highlight.a);
    }
    return vec4<f32>(rgb, base.a);
}

fn quad_corner(vertex_index: u32) -> vec2<f32> {
    switch (vertex_index) {
        case 0u: { return vec2<f32>(1.0, -1.0); }
        case 1u: { return vec2<f32>(-1.0, -1.0); }
        case 2u: { return vec2<f32>(1.0, 1.0); }
        case 3u: { return vec2<f32>(-1.0, 1.0); }
        case 4u: { return vec2<f32>(1.0, 1.0); }
        case 5u: { return vec2<f32>(-1.0, -1.0); }
        default: { return vec2<f32>(0.0, 0.0); }
    }
}

@vertex
fn vert_main(@builtin(vertex_index) vertex_index: u32,
             @builtin(instance_index) instance_index: u32) -> FragmentInput {
    let g = indirect_indices[instance_index];
    let m = model_matrix();
    let world = m * vec4<f32>(gaussians[g].pos, 1.0);
    let view_pos = camera.view * world;
    var clip = camera.proj * view_pos;

    var out: FragmentInput;
    out.color = splat_color(g, world.xyz);
    out.display_mode = gaussian_transform.flags & 0xFFu;
    out.index = g;
    let corner = quad_corner(vertex_index);

    if (out.display_mode == display_mode_point) {
        let q = corner * point_size * gaussian_transform.size;
        let aspect = camera.size.y / camera.size.x;
        clip = vec4<f32>(clip.xy + q * clip.w * vec2<f32>(aspect, 1.0) / length(view_pos.xyz), clip.zw);
        out.clip_pos = clip;
        out.quad_offset = q;
        out.coords = viewport_coords(clip.xy / clip.w);
        out.depth = clip.z / clip.w;
        return out;
    }

    // Projected 2D covariance (a, b, c) in pixels squared, plus a low-pass
    // term of 0.3 so that no splat is drawn narrower than about half a pixel.
    // The focal lengths are in pixels: proj[0][0] maps a unit of x / z to
    // half the viewport width.
    let cov = gaussian_unpack_cov3d(g);
    let sigma = mat3x3<f32>(
        vec3<f32>(cov[0], cov[1], cov[2]),
        vec3<f32>(cov[1], cov[3], cov[4]),
        vec3<f32>(cov[2], cov[4], cov[5]),
    );
    let focal = 0.5 * vec2<f32>(camera.proj[0][0], camera.proj[1][1]) * camera.size;
    let t = view_pos.xyz;
    let jacobian = mat3x3<f32>(
        vec3<f32>(focal.x / t.z, 0.0, 0.0),
        vec3<f32>(0.0, focal.y / t.z, 0.0),
        vec3<f32>(-focal.x * t.x / (t.z * t.z), -focal.y * t.y / (t.z * t.z), 0.0),
    );
    let w = mat3x3<f32>(camera.view[0].xyz, camera.view[1].xyz, camera.view[2].xyz);
    let tr = jacobian * w * model_sr();
    let cov2d = tr * sigma * transpose(tr);
    let a = cov2d[0][0] + 0.3;
    let b = cov2d[0][1];
    let c = cov2d[1][1] + 0.3;

    let mid = 0.5 * (a + c);
    let radius = length(vec2<f32>(0.5 * (a - c), b));
    let lambda1 = mid + radius;
    let lambda2 = mid - radius;
    if (lambda2 < 0.0) {
        out.clip_pos = vec4<f32>(0.0, 0.0, 2.0, 1.0);
        return out;
    }

    // Major axis: an eigenvector of lambda1. (b, lambda1 - a) and
    // (lambda1 - c, b) are both eigenvectors; each is taken where it has no
    // cancellation. For a >= c, lambda1 - a is only rounding noise when b is
    // small (it is exactly zero for b = 0), which would turn the axes by an
    // arbitrary angle. A circle (a = c, b = 0) takes the x axis.
    var axis = vec2<f32>(b, lambda1 - a);
    if (a >= c) {
        axis = vec2<f32>(lambda1 - c, b);
    }
    if (axis.x == 0.0 && axis.y == 0.0) {
        axis = vec2<f32>(1.0, 0.0);
    }
    let d = normalize(axis);
    let e = vec2<f32>(d.y, -d.x);
    // A vertex at quad offset q moves q * major / 2 pixels, that is
    // q * sqrt(2 lambda) along the axis, so the fragment's exp(-q^2) is
    // exp(-p^2 / (2 lambda)): a Gaussian of variance lambda in pixels, cut at
    // q = 2, sqrt(8) standard deviations out.
    let major = min(2.0 * sqrt(2.0 * lambda1), 1024.0) * d * gaussian_transform.size;
    let minor = min(2.0 * sqrt(2.0 * lambda2), 1024.0) * e * gaussian_transform.size;

    let q = corner * max_radius;
    clip = vec4<f32>(clip.xy + q.x * clip.w * major / camera.size + q.y * clip.w * minor / camera.size, clip.zw);
    out.clip_pos = clip;
    out.quad_offset = q;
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

{{gaussian_sh_unpack}}
{{gaussian_cov3d_unpack}}
