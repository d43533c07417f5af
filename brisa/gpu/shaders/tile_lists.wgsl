// Tile renderer, the tile lists: the binning's (tile, record) pairs, in
// draw order, grouped by tile with a stable counting sort. The pairs are cut
// into chunks of chunk_pairs; a chunk is one workgroup of one invocation
// that walks its pairs in order (on a CPU adapter, where this path runs,
// that is as fast as anything parallel and needs no ranking).
//
//   count_chunks    per chunk: its pair count per tile, one row of
//                   chunk_counts (chunk-major: chunk * tiles + tile)
//   scan_tiles      one workgroup: in tile order, then chunk order, each
//                   count becomes the position of that chunk's first pair of
//                   that tile; each tile's run (start, end) into tile_ranges
//   scatter_chunks  per chunk: each pair's record to its tile's next
//                   position of the chunk, in order (so stable)

fn tile_count() -> u32 {
    return params.tiles.x * params.tiles.y;
}

// The pairs of `chunk` that the lists hold: first, past the last.
fn chunk_pairs_of(chunk: u32) -> vec2<u32> {
    let kept = min(pair_count.pairs, params.pair_capacity);
    let first = chunk * chunk_pairs;
    return vec2<u32>(first, min(first + chunk_pairs, kept));
}

@compute @workgroup_size(1)
fn count_chunks(@builtin(workgroup_id) group: vec3<u32>) {
    let tiles = tile_count();
    let row = group.x * tiles;
    for (var i = 0u; i < tiles; i += 1u) {
        chunk_counts[row + i] = 0u;
    }
    let pairs = chunk_pairs_of(group.x);
    for (var j = pairs.x; j < pairs.y; j += 1u) {
        let at = row + pair_keys[j];
        chunk_counts[at] += 1u;
    }
}

// Invocation t takes a run of consecutive tiles: their total, the
// workgroup's prefix over the runs, then the positions within its run.
@compute @workgroup_size(256)
fn scan_tiles(@builtin(local_invocation_index) t: u32) {
    let tiles = tile_count();
    let chunks = pair_count.x;
    let per_invocation = (tiles + 255u) / 256u;
    let first = min(t * per_invocation, tiles);
    let end = min(first + per_invocation, tiles);
    var total = 0u;
    for (var tile = first; tile < end; tile += 1u) {
        for (var c = 0u; c < chunks; c += 1u) {
            total += chunk_counts[c * tiles + tile];
        }
    }
    scan[t] = total;
    scan_256(t);
    var at = scan[t];
    for (var tile = first; tile < end; tile += 1u) {
        let start = at;
        for (var c = 0u; c < chunks; c += 1u) {
            let i = c * tiles + tile;
            let n = chunk_counts[i];
            chunk_counts[i] = at;
            at += n;
        }
        tile_ranges[tile] = vec2<u32>(start, at);
    }
}

@compute @workgroup_size(1)
fn scatter_chunks(@builtin(workgroup_id) group: vec3<u32>) {
    let row = group.x * tile_count();
    let pairs = chunk_pairs_of(group.x);
    for (var j = pairs.x; j < pairs.y; j += 1u) {
        let at = row + pair_keys[j];
        let position = chunk_counts[at];
        chunk_counts[at] = position + 1u;
        tile_records[position] = pair_records[j];
    }
}
