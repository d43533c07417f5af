// Query post-processing: turns the query results into the per-splat selection
// bits. pre_main sizes the main pass from the result count and clears the
// selection for a "set" operation; main applies one result per invocation.
// The main shader is the same text with the pre-only lines commented out.
//
// Placeholder filled in at creation: {{workgroup_size}} ("X, 1, 1").

const workgroup_size: vec3<u32> = vec3<u32>({{workgroup_size}});

const query_selection_op_none: u32 = 0u;
const query_selection_op_set: u32 = 1u;
const query_selection_op_remove: u32 = 2u;
const query_selection_op_add: u32 = 3u;

struct Query {
    content_u32: vec4<u32>,
    content_f32: vec4<f32>,
}

struct QueryResult {
    content_u32: vec4<u32>,
    content_f32: vec4<f32>,
}

struct DispatchIndirectArgs {
    x: u32,
    y: u32,
    z: u32,
}

@group(0) @binding(0) var<uniform> query: Query;
@group(0) @binding(1) var<storage, read> query_result_count: u32;
@group(0) @binding(2) var<storage, read> query_results: array<QueryResult>;
@group(0) @binding(3) var<storage, read_write> selection: array<atomic<u32>>;

fn selection_op() -> u32 {
    return (query.content_u32.x >> 16u) & 0xFFu;
}

// Pre only begin
@group(0) @binding(4) var<storage, read_write> indirect_args: DispatchIndirectArgs;

@compute @workgroup_size({{workgroup_size}})
fn pre_main(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let i = global_id.x;
    if (i == 0u) {
        indirect_args.x = (query_result_count + workgroup_size.x - 1u) / workgroup_size.x;
        indirect_args.y = 1u;
        indirect_args.z = 1u;
    }
    if (i < arrayLength(&selection) && selection_op() == query_selection_op_set) {
        atomicStore(&selection[i], 0u);
    }
}
// Pre only end

@compute @workgroup_size({{workgroup_size}})
fn main(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let i = global_id.x;
    if (i >= query_result_count) {
        return;
    }
    let op = selection_op();
    if (op == query_selection_op_none) {
        return;
    }
    let splat = query_results[i].content_u32.x;
    let bit = 1u << (splat % 32u);
    if ((op & 1u) != 0u) {
        atomicOr(&selection[splat / 32u], bit);
    } else if (op == query_selection_op_remove) {
        atomicAnd(&selection[splat / 32u], ~bit);
    }
}
