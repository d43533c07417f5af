// Tile renderer, after the stable sort of the (tile, record) pairs by tile:
// one invocation per kept pair marks where its tile's run starts and ends
// (the ranges were emptied before, so tiles without pairs stay empty).

const block_invocations: u32 = 256u;
const slots_per_invocation: u32 = 15u;
const block_records: u32 = 3840u;

struct TileParams {
    viewport: vec4<f32>,
    scissor: vec4<u32>,
    target_size: vec2<u32>,
    tiles: vec2<u32>,
    background: vec4<f32>,
    pair_capacity: u32,
    first_row: u32,
    padding1: u32,
    padding2: u32,
}

// The sort's dispatch (x, 1, 1) and the pair count before the capacity cut.
struct PairCount {
    x: u32,
    y: u32,
    z: u32,
    pairs: u32,
}

@group(0) @binding(0) var<storage, read> pair_count: PairCount;
@group(0) @binding(1) var<uniform> params: TileParams;
@group(0) @binding(2) var<storage, read> pair_keys: array<u32>;
@group(0) @binding(3) var<storage, read_write> tile_ranges: array<vec2<u32>>;

@compute @workgroup_size(256)
fn find_ranges(@builtin(workgroup_id) group: vec3<u32>, @builtin(local_invocation_index) t: u32) {
    let kept = min(pair_count.pairs, params.pair_capacity);
    let first = group.x * block_records + t;
    for (var k = 0u; k < slots_per_invocation; k += 1u) {
        let j = first + k * block_invocations;
        if (j >= kept) {
            return;
        }
        let key = pair_keys[j];
        if (j == 0u || pair_keys[j - 1u] != key) {
            tile_ranges[key].x = j;
        }
        if (j + 1u == kept || pair_keys[j + 1u] != key) {
            tile_ranges[key].y = j + 1u;
        }
    }
}
