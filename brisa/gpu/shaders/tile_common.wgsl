// What the tile renderer's shaders share. The program puts this text in
// front of each of them, after the constants tile_size (pixels along a
// tile's side) and chunk_pairs (pairs per chunk of the lists' counting
// sort), which it writes from its own values, and the shared records
// (TileParams, SplatRecord, PairCount, ...), which it declares from its C++
// records. Each shader's bindings follow this text, declared from the
// program's table of that shader's bindings.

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
