// Render stage, projection pass: once per frame, one invocation per visible
// splat in draw order computes what the vertices of its quad need (centre,
// axes, colour, extent) into a splat record, so that the vertex stage only
// reads it. The quad is stretched along the principal axes of the splat's
// projected covariance and coloured by its base colour plus spherical
// harmonics.
//
// The main pass runs once per range of packed splats bound as gaussians;
// splat_chunk holds the range's first splat index and its end, and each pass
// fills the records of the splats in its range.
//
// Placeholders filled in at creation: the packed-splat fields and their unpack
// functions. The shared records (Camera, SplatRecord, ...) and the bindings
// are declared in front of this text by the program, from its C++ records and
// its table of the pass's bindings.

const max_radius: f32 = 2.0;
const point_size: f32 = 0.01;

const display_mode_splat: u32 = 0u;
const display_mode_ellipse: u32 = 1u;
const display_mode_point: u32 = 2u;

const edit_flag_enabled: u32 = 1u;
const edit_flag_hidden: u32 = 2u;
const edit_flag_override_color: u32 = 4u;

// Slots per workgroup: one radix sort block (256 invocations x 15), so the
// sort's dispatch size covers the visible list.
const slots_per_invocation: u32 = 15u;
const project_workgroup_size: u32 = 256u;

struct Gaussian {
    pos: vec3<f32>,
    color: u32,
    {{gaussian_sh_field}}
    {{gaussian_cov3d_field}}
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

// View-dependent colour of splat g (l in the bound range) at world position p.
fn splat_color(g: u32, l: u32, p: vec3<f32>) -> vec4<f32> {
    let packed = unpack4x8unorm(gaussians[l].color);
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
        sum += 0.4886025 * (-gaussian_unpack_sh(l, 1u) * y + gaussian_unpack_sh(l, 2u) * z - gaussian_unpack_sh(l, 3u) * x);
    }
    if (degree >= 2u) {
        let xx = x * x;
        let yy = y * y;
        let zz = z * z;
        sum += 1.0925484 * x * y * gaussian_unpack_sh(l, 4u)
            - 1.0925484 * y * z * gaussian_unpack_sh(l, 5u)
            + 0.3153916 * (2.0 * zz - xx - yy) * gaussian_unpack_sh(l, 6u)
            - 1.0925484 * x * z * gaussian_unpack_sh(l, 7u)
            + 0.5462742 * (xx - yy) * gaussian_unpack_sh(l, 8u);
    }
    if (degree >= 3u) {
        let xx = x * x;
        let yy = y * y;
        let zz = z * z;
        sum += -0.5900436 * y * (3.0 * xx - yy) * gaussian_unpack_sh(l, 9u)
            + 2.8906114 * x * y * z * gaussian_unpack_sh(l, 10u)
            - 0.4570458 * y * (4.0 * zz - xx - yy) * gaussian_unpack_sh(l, 11u)
            + 0.3731763 * z * (2.0 * zz - 3.0 * xx - 3.0 * yy) * gaussian_unpack_sh(l, 12u)
            - 0.4570458 * x * (4.0 * zz - xx - yy) * gaussian_unpack_sh(l, 13u)
            + 1.4453057 * z * (xx - yy) * gaussian_unpack_sh(l, 14u)
            - 0.5900436 * x * (xx - 3.0 * yy) * gaussian_unpack_sh(l, 15u);
    }
    var rgb = max(sum, vec3<f32>(0.0));
    if (selected && highlight.a > 0.0 && highlight.a < 1.0) {
        rgb = mix(rgb, highlight.rgb, highlight.a);
    }
    return vec4<f32>(rgb, base.a);
}

fn hidden_record(g: u32) -> SplatRecord {
    return SplatRecord(vec4<f32>(0.0, 0.0, 2.0, 1.0), vec4<f32>(0.0), vec2<u32>(0u), 0.0, g);
}

// The record of splat g, l in the bound range of packed splats.
fn project_splat(g: u32, l: u32) -> SplatRecord {
    let world = model_matrix() * vec4<f32>(gaussians[l].pos, 1.0);
    let view_pos = camera.view * world;
    let clip = camera.proj * view_pos;
    let color = splat_color(g, l, world.xyz);
    var out = SplatRecord(clip, vec4<f32>(0.0), vec2<u32>(pack2x16float(color.rg), pack2x16float(color.ba)), 0.0, g);
    let display_mode = gaussian_transform.flags & 0xFFu;

    if (display_mode == display_mode_point) {
        let extent = point_size * gaussian_transform.size;
        let aspect = camera.size.y / camera.size.x;
        let s = extent * clip.w * vec2<f32>(aspect, 1.0) / length(view_pos.xyz);
        out.axes = vec4<f32>(s.x, 0.0, 0.0, s.y);
        out.extent = extent;
        return out;
    }

    // Projected 2D covariance (a, b, c) in pixels squared, plus a low-pass
    // term of 0.3 so that no splat is drawn narrower than about half a pixel.
    // The focal lengths are in pixels: proj[0][0] maps a unit of x / z to
    // half the viewport width.
    let cov = gaussian_unpack_cov3d(l);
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
        return hidden_record(g);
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
    // q = 2, sqrt(8) standard deviations out, or nearer for a faint splat.
    let major = min(2.0 * sqrt(2.0 * lambda1), 1024.0) * d * gaussian_transform.size;
    let minor = min(2.0 * sqrt(2.0 * lambda2), 1024.0) * e * gaussian_transform.size;

    // In splat mode the fragment's alpha is a exp(-q^2) for the peak alpha
    // a: the quad ends where that falls below 1/255, at q^2 = ln(255 a), and a
    // splat whose peak is below 1/255 is not drawn at all.
    var extent = max_radius;
    if (display_mode == display_mode_splat) {
        if (255.0 * color.a < 1.0) {
            return hidden_record(g);
        }
        extent = min(max_radius, sqrt(log(255.0 * color.a)));
    }
    out.axes = vec4<f32>(extent * clip.w * major / camera.size, extent * clip.w * minor / camera.size);
    out.extent = extent;
    return out;
}

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) workgroup_id: vec3<u32>, @builtin(local_invocation_id) local_id: vec3<u32>) {
    let visible = indirect_args.instance_count;
    let first = workgroup_id.x * project_workgroup_size * slots_per_invocation + local_id.x;
    for (var k = 0u; k < slots_per_invocation; k += 1u) {
        let slot = first + k * project_workgroup_size;
        if (slot >= visible) {
            return;
        }
        let g = indirect_indices[slot];
        if (g >= splat_chunk.x && g < splat_chunk.y) {
            splat_records[slot] = project_splat(g, g - splat_chunk.x);
        }
    }
}

{{gaussian_sh_unpack}}
{{gaussian_cov3d_unpack}}
