// Radix sort of u32 keys with u32 payloads, least significant digit first,
// 8-bit digits, four stable scatter passes. The program prepends the constant
// block (histogram_sg_size .. rs_mem_sweep_2_offset) and fills in the three
// workgroup sizes.
//
// Internal buffer ("histograms"): words pass * 256 + digit hold the global
// histogram of each pass, turned into exclusive prefixes by prefix_histogram;
// from word 4 * 256 on, one 256-word partition record per block. A partition
// word is a status in bits 30-31 and a count in bits 0-29; the status codes
// rotate by two between even and odd passes, so records left as "prefix" by
// one pass read as "invalid" in the next and need clearing once per sort.
//
// Block offsets come from a decoupled look-back: a block publishes its digit
// counts, then sums the records of earlier blocks until it meets an inclusive
// prefix. A block only ever waits on blocks dispatched before it, and only for
// a bounded number of reads: a block that has not published by then is
// counted from its keys directly, so the sort ends whatever order and progress
// the GPU gives the workgroups.

struct GeneralInfo {
    num_keys: u32,
    padded_size: u32,
    even_pass: u32,
    odd_pass: u32,
}

@group(0) @binding(0) var<storage, read_write> infos: GeneralInfo;
@group(0) @binding(1) var<storage, read_write> histograms: array<atomic<u32>>;
@group(0) @binding(2) var<storage, read_write> keys: array<u32>;
@group(0) @binding(3) var<storage, read_write> keys_b: array<u32>;
@group(0) @binding(4) var<storage, read_write> payload_a: array<u32>;
@group(0) @binding(5) var<storage, read_write> payload_b: array<u32>;

// Reads of an unpublished partition word before its block is counted directly.
override rs_lookback_spin_limit: u32 = 65536u;

const rs_block_keys: u32 = histogram_wg_size * rs_histogram_block_rows;
const rs_partitions_offset: u32 = rs_keyval_size * rs_radix_size;
const rs_digit_mask: u32 = rs_radix_size - 1u;
const rs_largest_key: u32 = 0xFFFFFFFFu;

const partition_mask_status: u32 = 0xC0000000u;
const partition_mask_count: u32 = 0x3FFFFFFFu;
const partition_status_invalid: u32 = 0u;
const partition_status_reduction: u32 = 1u;
const partition_status_prefix: u32 = 2u;

// Status bits of a partition word in a pass of the given parity: even passes
// use invalid 0, reduction 1, prefix 2; odd passes 2, 3, 0.
fn partition_status(status: u32, parity: u32) -> u32 {
    return ((status + 2u * parity) & 3u) << 30u;
}

var<workgroup> histogram_local: array<atomic<u32>, rs_radix_size>;
var<workgroup> scan_buffer: array<u32, rs_radix_size>;
var<workgroup> rs_mem: array<u32, rs_mem_dwords>;

@compute @workgroup_size({histogram_wg_size})
fn zero_histograms(@builtin(global_invocation_id) global_id: vec3<u32>,
                   @builtin(num_workgroups) num_workgroups: vec3<u32>) {
    if (global_id.x == 0u) {
        infos.even_pass = 0u;
        infos.odd_pass = 1u;
    }
    let num_keys = infos.num_keys;
    let padded_size = infos.padded_size;
    let blocks = (num_keys + rs_block_keys - 1u) / rs_block_keys;
    // The four histograms and the records of every block but the scene's last.
    let histogram_words = (rs_keyval_size + blocks - 1u) * rs_radix_size;
    var total = histogram_words;
    if (num_keys < padded_size) {
        total += padded_size - num_keys;
    }
    let stride = num_workgroups.x * histogram_wg_size;
    for (var i = global_id.x; i < total; i += stride) {
        if (i < histogram_words) {
            atomicStore(&histograms[i], 0u);
        } else {
            keys[num_keys + i - histogram_words] = rs_largest_key;
        }
    }
}

@compute @workgroup_size({histogram_wg_size})
fn calculate_histogram(@builtin(workgroup_id) workgroup_id: vec3<u32>,
                       @builtin(local_invocation_index) t: u32) {
    var kv: array<u32, rs_histogram_block_rows>;
    let base = workgroup_id.x * rs_block_keys + t;
    for (var i = 0u; i < rs_histogram_block_rows; i += 1u) {
        kv[i] = keys[base + i * histogram_wg_size];
    }
    for (var step = 0u; step < rs_keyval_size; step += 1u) {
        let pass_index = rs_keyval_size - 1u - step;
        let shift = pass_index * rs_radix_log2;
        atomicStore(&histogram_local[t], 0u);
        workgroupBarrier();
        for (var i = 0u; i < rs_histogram_block_rows; i += 1u) {
            atomicAdd(&histogram_local[(kv[i] >> shift) & rs_digit_mask], 1u);
        }
        workgroupBarrier();
        let count = atomicLoad(&histogram_local[t]);
        if (count != 0u) {
            atomicAdd(&histograms[pass_index * rs_radix_size + t], count);
        }
        workgroupBarrier();
    }
}

// Exclusive prefix sum of scan_buffer[0..255] in place: the work-efficient
// up-sweep / down-sweep tree scan. Invocations t < 128 do the work; call from
// uniform control flow with every invocation of the workgroup.
fn scan_exclusive_256(t: u32) {
    var offset = 1u;
    for (var d = rs_radix_size >> 1u; d > 0u; d >>= 1u) {
        workgroupBarrier();
        if (t < d) {
            let ai = offset * (2u * t + 1u) - 1u;
            let bi = offset * (2u * t + 2u) - 1u;
            scan_buffer[bi] += scan_buffer[ai];
        }
        offset <<= 1u;
    }
    if (t == 0u) {
        scan_buffer[rs_radix_size - 1u] = 0u;
    }
    for (var d = 1u; d < rs_radix_size; d <<= 1u) {
        offset >>= 1u;
        workgroupBarrier();
        if (t < d) {
            let ai = offset * (2u * t + 1u) - 1u;
            let bi = offset * (2u * t + 2u) - 1u;
            let left = scan_buffer[ai];
            scan_buffer[ai] = scan_buffer[bi];
            scan_buffer[bi] += left;
        }
    }
    workgroupBarrier();
}

@compute @workgroup_size({prefix_wg_size})
fn prefix_histogram(@builtin(workgroup_id) workgroup_id: vec3<u32>,
                    @builtin(local_invocation_index) t: u32) {
    let base = (rs_keyval_size - 1u - workgroup_id.x) * rs_radix_size;
    let half = rs_radix_size >> 1u;
    scan_buffer[t] = atomicLoad(&histograms[base + t]);
    scan_buffer[t + half] = atomicLoad(&histograms[base + t + half]);
    scan_exclusive_256(t);
    atomicStore(&histograms[base + t], scan_buffer[t]);
    atomicStore(&histograms[base + t + half], scan_buffer[t + half]);
}

// Source and destination arrays of a scatter pass: even passes move from
// (keys, payload_a) to (keys_b, payload_b), odd passes back. Indices past an
// array's end (payloads past the splat count, behind the padding keys) are
// read as 0 and not written.
fn load_key(odd: bool, i: u32) -> u32 {
    if (odd) {
        if (i < arrayLength(&keys_b)) { return keys_b[i]; }
    } else {
        if (i < arrayLength(&keys)) { return keys[i]; }
    }
    return rs_largest_key;
}

fn load_payload(odd: bool, i: u32) -> u32 {
    if (odd) {
        if (i < arrayLength(&payload_b)) { return payload_b[i]; }
    } else {
        if (i < arrayLength(&payload_a)) { return payload_a[i]; }
    }
    return 0u;
}

fn store_key(odd: bool, i: u32, value: u32) {
    if (odd) {
        if (i < arrayLength(&keys)) { keys[i] = value; }
    } else {
        if (i < arrayLength(&keys_b)) { keys_b[i] = value; }
    }
}

fn store_payload(odd: bool, i: u32, value: u32) {
    if (odd) {
        if (i < arrayLength(&payload_a)) { payload_a[i] = value; }
    } else {
        if (i < arrayLength(&payload_b)) { payload_b[i] = value; }
    }
}

// Number of keys of `block` in the pass's input whose digit is `digit`.
fn block_digit_count(odd: bool, shift: u32, block: u32, digit: u32) -> u32 {
    let first = block * rs_block_keys;
    var count = 0u;
    for (var i = 0u; i < rs_block_keys; i += 1u) {
        if (((load_key(odd, first + i) >> shift) & rs_digit_mask) == digit) {
            count += 1u;
        }
    }
    return count;
}

// Exclusive offset of this block's keys with digit t in the pass's output:
// publishes the block's own count, then looks back over earlier blocks.
fn block_offset(odd: bool, pass_index: u32, block: u32, blocks: u32, t: u32, count: u32) -> u32 {
    let parity = pass_index & 1u;
    let own_word = rs_partitions_offset + block * rs_radix_size + t;
    if (block == 0u) {
        let offset = atomicLoad(&histograms[pass_index * rs_radix_size + t]);
        atomicStore(&histograms[own_word], (offset + count) | partition_status(partition_status_prefix, parity));
        return offset;
    }
    let is_last = block + 1u == blocks;
    if (!is_last) {
        atomicStore(&histograms[own_word], count | partition_status(partition_status_reduction, parity));
    }
    let invalid = partition_status(partition_status_invalid, parity);
    let prefix = partition_status(partition_status_prefix, parity);
    var sum = 0u;
    var previous = block;
    loop {
        previous -= 1u;
        let word_index = rs_partitions_offset + previous * rs_radix_size + t;
        // The re-reads are read-modify-writes, which a compiler cannot fold
        // into one read before the loop; with plain atomic loads here the
        // software rasteriser never saw the word change and spun forever.
        var word = atomicLoad(&histograms[word_index]);
        var reads = 0u;
        while ((word & partition_mask_status) == invalid && reads < rs_lookback_spin_limit) {
            word = atomicOr(&histograms[word_index], 0u);
            reads += 1u;
        }
        if ((word & partition_mask_status) == invalid) {
            sum += block_digit_count(odd, pass_index * rs_radix_log2, previous, t);
            if (previous == 0u) {
                sum += atomicLoad(&histograms[pass_index * rs_radix_size + t]);
                break;
            }
            continue;
        }
        sum += word & partition_mask_count;
        if ((word & partition_mask_status) == prefix || previous == 0u) {
            break;
        }
    }
    if (!is_last) {
        // reduction + 1 status step = inclusive prefix (3 wraps to 0 in odd passes)
        atomicAdd(&histograms[own_word], sum | (1u << 30u));
    }
    return sum;
}

fn scatter(odd: bool, pass_index: u32, block: u32, blocks: u32, t: u32) {
    let shift = pass_index * rs_radix_log2;
    let first = block * rs_block_keys + t * rs_scatter_block_rows;
    var kv: array<u32, rs_scatter_block_rows>;
    var pv: array<u32, rs_scatter_block_rows>;
    var position: array<u32, rs_scatter_block_rows>;
    for (var i = 0u; i < rs_scatter_block_rows; i += 1u) {
        kv[i] = load_key(odd, first + i);
        pv[i] = load_payload(odd, first + i);
    }

    // Local rank: the block's digits are ranked in block order, so ranks
    // follow the key order (stability). Walking them in one invocation gives
    // the same ranks as invocations taking turns over their own 15 keys, with
    // one barrier instead of one per invocation.
    for (var i = 0u; i < rs_scatter_block_rows; i += 1u) {
        rs_mem[t * rs_scatter_block_rows + i] = (kv[i] >> shift) & rs_digit_mask;
    }
    scan_buffer[t] = 0u;
    workgroupBarrier();
    if (t == 0u) {
        for (var k = 0u; k < rs_block_keys; k += 1u) {
            let digit = rs_mem[k];
            let rank = scan_buffer[digit] + 1u;
            scan_buffer[digit] = rank;
            rs_mem[k] = rank;
        }
    }
    workgroupBarrier();
    for (var i = 0u; i < rs_scatter_block_rows; i += 1u) {
        position[i] = rs_mem[t * rs_scatter_block_rows + i];
    }
    let count = scan_buffer[t];
    let offset = block_offset(odd, pass_index, block, blocks, t, count);

    scan_exclusive_256(t);

    // Local reorder through workgroup memory: keys first, then payloads.
    for (var i = 0u; i < rs_scatter_block_rows; i += 1u) {
        let digit = (kv[i] >> shift) & rs_digit_mask;
        position[i] = scan_buffer[digit] + position[i] - 1u;
        rs_mem[position[i]] = kv[i];
    }
    workgroupBarrier();
    // From here scan_buffer[d] maps a local position of digit d to its global
    // one: global = block offset + rank - 1 = local + (offset - local prefix).
    scan_buffer[t] = offset - scan_buffer[t];
    for (var i = 0u; i < rs_scatter_block_rows; i += 1u) {
        kv[i] = rs_mem[t + i * histogram_wg_size];
    }
    workgroupBarrier();
    for (var i = 0u; i < rs_scatter_block_rows; i += 1u) {
        rs_mem[position[i]] = pv[i];
    }
    workgroupBarrier();
    for (var i = 0u; i < rs_scatter_block_rows; i += 1u) {
        let local = t + i * histogram_wg_size;
        let key = kv[i];
        let destination = scan_buffer[(key >> shift) & rs_digit_mask] + local;
        store_key(odd, destination, key);
        store_payload(odd, destination, rs_mem[local]);
    }
}

@compute @workgroup_size({scatter_wg_size})
fn scatter_even(@builtin(workgroup_id) workgroup_id: vec3<u32>,
                @builtin(num_workgroups) num_workgroups: vec3<u32>,
                @builtin(global_invocation_id) global_id: vec3<u32>,
                @builtin(local_invocation_index) t: u32) {
    let pass_index = 2u * infos.even_pass;
    if (global_id.x == 0u) {
        infos.odd_pass = (infos.odd_pass + 1u) % 2u;
    }
    scatter(false, pass_index, workgroup_id.x, num_workgroups.x, t);
}

@compute @workgroup_size({scatter_wg_size})
fn scatter_odd(@builtin(workgroup_id) workgroup_id: vec3<u32>,
               @builtin(num_workgroups) num_workgroups: vec3<u32>,
               @builtin(global_invocation_id) global_id: vec3<u32>,
               @builtin(local_invocation_index) t: u32) {
    let pass_index = 2u * infos.odd_pass + 1u;
    if (global_id.x == 0u) {
        infos.even_pass = (infos.even_pass + 1u) % 2u;
    }
    scatter(true, pass_index, workgroup_id.x, num_workgroups.x, t);
}
