// Turns a part about its pivot: the texture coordinates are rotated in
// square units (so a non-square texture is not sheared) and whatever the turn
// brings in from outside the texture is transparent. The texture may hold
// only a box of the part's canvas (the box of its ink): the turn happens in
// the canvas's coordinates, which are then mapped into the box.

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) tex_coords: vec2<f32>,
};

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    // In the kept box.
    @location(0) tex_coords: vec2<f32>,
    // On the whole canvas.
    @location(1) canvas_coords: vec2<f32>,
};

struct Transform {
    matrix: mat4x4<f32>,
    // x, y: the pivot in texture coordinates; z: the texture's width / height.
    pivot: vec4<f32>,
    // x, y: the kept box's top-left corner in canvas coordinates; z, w: its size.
    kept: vec4<f32>,
};

@group(1) @binding(0)
var<uniform> transform: Transform;

@vertex
fn vs_main(model: VertexInput) -> VertexOutput {
    let aspect = transform.pivot.z;
    var offset = model.tex_coords - transform.pivot.xy;
    offset.x = offset.x * aspect;
    let m = transform.matrix;
    var turned = vec2<f32>(m[0][0] * offset.x + m[0][1] * offset.y,
                           m[1][0] * offset.x + m[1][1] * offset.y);
    turned.x = turned.x / aspect;
    var out: VertexOutput;
    out.canvas_coords = turned + transform.pivot.xy;
    out.tex_coords = (out.canvas_coords - transform.kept.xy) / transform.kept.zw;
    out.clip_position = vec4<f32>(model.position, 1.0);
    return out;
}

@group(0) @binding(0)
var t_texture: texture_2d<f32>;
@group(0) @binding(1)
var t_sampler: sampler;

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    // Sampled before the test: sampling must stay in uniform control flow.
    let color = textureSample(t_texture, t_sampler, in.tex_coords);
    // Clamping would smear the canvas's edge pixels out to the corners. Inside
    // the canvas but beyond the box, clamping finds the box's transparent rim.
    let c = in.canvas_coords;
    if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0) {
        return vec4<f32>(0.0, 0.0, 0.0, 0.0);
    }
    return color;
}
