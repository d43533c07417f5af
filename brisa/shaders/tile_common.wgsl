// What the tile renderer's shaders share. The program puts this text in
// front of each of them, after the constants tile_size (pixels along a
// tile's side) and chunk_pairs (pairs per chunk of the lists' counting
// sort), which it writes from its own values.

struct TileParams {
    viewport: vec4<f32>,     // x, y, width, height in target pixels
    scissor: vec4<u32>,      // x0, y0, x1, y1 in target pixels, within the target and the band
    target_size: vec2<u32>,  // width, height
    tiles: vec2<u32>,        // tiles across, tiles down
    background: vec4<f32>,
    pair_capacity: u32,
    first_row: u32,          // the band's first row of tiles (the compositing's)
    padding1: u32,
    padding2: u32,
}

// A projected splat, as the projection pass writes it for the vertex stage.
struct SplatRecord {
    clip: vec4<f32>,
    axes: vec4<f32>,
    color: vec2<u32>,
    extent: f32,
    index: u32,
}

// The lists' chunk dispatch (x, 1, 1) and the pair count before the
// capacity cut.
struct PairCount {
    x: u32,
    y: u32,
    z: u32,
    pairs: u32,
}

var<workgroup> scan: array<u32, 256>;

// Exclusive prefix sum of scan[0..255] in place (Hillis-Steele, inclusive,
// then shifted); returns the total. Call from uniform control flow with a
// workgroup of 256 invocations.
fn scan_256(t: u32) -> u32 {
    for (var d = 1u; d < 256u; d <<= 1u) {
        workgroupBarrier();
        var v = scan[t];
        if (t >= d) {
            v += scan[t - d];
        }
        workgroupBarrier();
        scan[t] = v;
    }
    workgroupBarrier();
    let total = scan[255];
    let exclusive = select(0u, scan[t - 1u], t > 0u);
    workgroupBarrier();
    scan[t] = exclusive;
    workgroupBarrier();
    return total;
}
