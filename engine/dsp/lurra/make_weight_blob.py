#!/usr/bin/env python3
"""Turns the transcription model's published weights into the transcriber's
embedded weight blob (35699 little-endian floats, 142796 bytes).

    make_weight_blob.py MODEL_JSON SHARD_BIN OUT_BIN

MODEL_JSON is the graph model's description: its weightsManifest lists every
tensor's name, shape and dtype in the order the shard holds them. Only data is
read here; nothing of the package is run. Every tensor the blob takes must be
there with the shape we expect, and the shard must hold exactly what the
manifest lists, or nothing is written.
"""
import json
import os
import struct
import sys

PREFIX = "StatefulPartitionedCall/model_1/"
DTYPE_BYTES = {"float32": 4, "int32": 4}

# (blob part, weights tensor, bias tensor, stored shape [kh, kw, in, out])
LAYERS = [
    ("layer 1", "conv2d_4/Conv2D_weights", "conv2d_4/Conv2D_bn_offset", [5, 5, 8, 32]),
    ("layer 2", "conv2d_1/Conv2D_weights", "conv2d_1/Conv2D_bn_offset", [3, 39, 8, 8]),
    ("layer 3", "contours-reduced/Conv2D/ReadVariableOp", "contours-reduced/BiasAdd/ReadVariableOp", [5, 5, 8, 1]),
    ("layer 4", "conv2d_2/Conv2D/ReadVariableOp", "conv2d_2/BiasAdd/ReadVariableOp", [7, 7, 1, 32]),
    ("layer 5", "conv2d_3/Conv2D/ReadVariableOp", "conv2d_3/BiasAdd/ReadVariableOp", [7, 3, 32, 1]),
    ("layer 6", "conv2d_5/Conv2D/ReadVariableOp", "conv2d_5/BiasAdd/ReadVariableOp", [3, 3, 33, 1]),
]
KERNEL_IM = ("cq_t2010v2_1/conv1d/ExpandDims_1", [1, 256, 1, 36])
KERNEL_RE = ("cq_t2010v2_1/conv1d_1/ExpandDims_1", [1, 256, 1, 36])
LOWPASS = ("cq_t2010v2_1/conv1d_2/ExpandDims_1", [1, 256, 1, 1])
BIN_SCALE = ("cq_t2010v2_1/Sqrt", [309, 1, 1])
NORM_SCALE = ("batch_normalization/FusedBatchNormV3/Scaled", [1])
NORM_SHIFT = ("batch_normalization/FusedBatchNormV3/Offset", [1])
BLOB_VALUES = 35699


def fail(text):
    sys.stderr.write(f"make_weight_blob: {text}\n")
    sys.exit(1)


def count(shape):
    n = 1
    for d in shape:
        n *= d
    return n


def read_tensors(model_json, shard_bin):
    try:
        with open(model_json, encoding="utf-8") as f:
            model = json.load(f)
        manifest = model["weightsManifest"]
    except (OSError, ValueError, KeyError, TypeError) as e:
        fail(f"{model_json} is not a model description with a weightsManifest ({e})")
    if not isinstance(manifest, list) or len(manifest) != 1:
        fail(f"{model_json}: expected one weight group, found {len(manifest) if isinstance(manifest, list) else 'none'}")
    group = manifest[0]
    if group.get("paths") != [os.path.basename(shard_bin)]:
        fail(f"{model_json}: the weight group is stored in {group.get('paths')}, not {os.path.basename(shard_bin)}")
    with open(shard_bin, "rb") as f:
        data = f.read()
    tensors, at = {}, 0
    for w in group.get("weights", []):
        name, shape, dtype = w.get("name"), w.get("shape"), w.get("dtype")
        if "quantization" in w:
            fail(f"{name} is quantised; only plain float32 and int32 tensors are read")
        if dtype not in DTYPE_BYTES or not isinstance(shape, list):
            fail(f"{name}: unexpected dtype {dtype!r} or shape {shape!r}")
        size = count(shape) * DTYPE_BYTES[dtype]
        if at + size > len(data):
            fail(f"{shard_bin} ends inside {name}")
        if dtype == "float32":
            tensors[name] = (shape, struct.unpack_from(f"<{count(shape)}f", data, at))
        at += size
    if at != len(data):
        fail(f"{shard_bin} holds {len(data)} bytes, the manifest lists {at}")
    return tensors


def take(tensors, entry):
    name, shape = entry
    full = PREFIX + name
    if full not in tensors:
        fail(f"no float32 tensor {full}")
    got, values = tensors[full]
    if got != shape:
        fail(f"{full} has shape {got}, expected {shape}")
    return values


def main(argv):
    if len(argv) != 4:
        fail("usage: make_weight_blob.py MODEL_JSON SHARD_BIN OUT_BIN")
    tensors = read_tensors(argv[1], argv[2])
    blob = []
    # The kernels are stored [1][tap][1][row]; the blob holds [row][tap].
    for entry in (KERNEL_RE, KERNEL_IM):
        v = take(tensors, entry)
        blob += [v[k * 36 + r] for r in range(36) for k in range(256)]
    blob += take(tensors, LOWPASS)
    blob += take(tensors, BIN_SCALE)
    blob += take(tensors, NORM_SCALE)
    blob += take(tensors, NORM_SHIFT)
    # Kernels are stored [time][frequency][in][out]; the blob wants
    # [out][in][time][frequency], then the biases.
    for _, weights, biases, (kh, kw, ci, co) in LAYERS:
        w = take(tensors, (weights, [kh, kw, ci, co]))
        blob += [w[((u * kw + v) * ci + i) * co + o]
                 for o in range(co) for i in range(ci) for u in range(kh) for v in range(kw)]
        blob += take(tensors, (biases, [co]))
    if len(blob) != BLOB_VALUES:
        fail(f"the blob came to {len(blob)} values, not {BLOB_VALUES}")
    out = argv[3]
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(struct.pack(f"<{len(blob)}f", *blob))
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv)
