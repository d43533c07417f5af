// Spherical harmonics configurations

// sh field - single
sh: array<f32, (3 * 15)>,
// sh field - single

// sh unpack - single
fn gaussian_unpack_sh(gaussian_index: u32, sh_index: u32) -> vec3<f32> {
    let i = (sh_index - 1u) * 3u;
    return vec3<f32>(
        gaussians[gaussian_index].sh[i],
        gaussians[gaussian_index].sh[i + 1u],
        gaussians[gaussian_index].sh[i + 2u],
    );
}
// sh unpack - single

// sh field - half
sh: array<u32, ((3 * 15 + 1) / 2)>,
// sh field - half

// sh unpack - half
fn gaussian_unpack_sh(gaussian_index: u32, sh_index: u32) -> vec3<f32> {
    let i = (sh_index - 1u) * 3u;
    var color = vec3<f32>(0.0);
    for (var c = 0u; c < 3u; c = c + 1u) {
        let v = i + c;
        color[c] = unpack2x16float(gaussians[gaussian_index].sh[v / 2u])[v % 2u];
    }
    return color;
}
// sh unpack - half

// sh field - norm 8
sh: array<u32, (1 + (3 * 15 + 3) / 4)>,
// sh field - norm 8

// sh unpack - norm 8
fn gaussian_unpack_sh(gaussian_index: u32, sh_index: u32) -> vec3<f32> {
    let sh_range = unpack2x16float(gaussians[gaussian_index].sh[0]);
    let i = (sh_index - 1u) * 3u;
    var color = vec3<f32>(0.0);
    for (var c = 0u; c < 3u; c = c + 1u) {
        let v = i + c;
        color[c] = unpack4x8unorm(gaussians[gaussian_index].sh[1u + v / 4u])[v % 4u];
    }
    return sh_range.x + color * (sh_range.y - sh_range.x);
}
// sh unpack - norm 8

// sh field - none
// sh field - none

// sh unpack - none
fn gaussian_unpack_sh(gaussian_index: u32, sh_index: u32) -> vec3<f32> {
    return vec3<f32>(0.0);
}
// sh unpack - none

// Covariance 3D configurations

// cov3d field - single
cov3d: array<f32, 6>,
// cov3d field - single

// cov3d unpack - single
fn gaussian_unpack_cov3d(gaussian_index: u32) -> array<f32, 6> {
    let c = gaussians[gaussian_index].cov3d;
    return array<f32, 6>(c[0], c[1], c[2], c[3], c[4], c[5]);
}
// cov3d unpack - single

// cov3d field - half
cov3d: array<u32, 3>,
// cov3d field - half

// cov3d unpack - half
fn gaussian_unpack_cov3d(gaussian_index: u32) -> array<f32, 6> {
    let a = unpack2x16float(gaussians[gaussian_index].cov3d[0]);
    let b = unpack2x16float(gaussians[gaussian_index].cov3d[1]);
    let c = unpack2x16float(gaussians[gaussian_index].cov3d[2]);
    return array<f32, 6>(a.x, a.y, b.x, b.y, c.x, c.y);
}
// cov3d unpack - half
