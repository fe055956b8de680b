#!/usr/bin/python3
"""Benchmark report: compressed size and decode speed of Bex against zlib,
xz and zstd on the corpus, as Markdown tables and PNG plots.

  bench/report.py --corpus=DIR --bench=BUILD/bench --out=docs/benchmark
  bench/report.py --out=docs/benchmark --plots-only   # redraw from raw/

Bex sizes come from compress_bench (the bexpack compressor), Bex and zlib
decode speeds from lz_decode_bench (both in memory, one process). xz -9 and
zstd -19 streams are made by their Debian command-line tools (one thread)
and decoded in memory by the libraries those tools use (liblzma through
Python's lzma, libzstd through python3-zstandard), timed in CPU seconds,
fastest of three runs; gzip -9 sizes come from the gzip tool.
"""
import argparse
import json
import os
import re
import resource
import subprocess
import sys
import tempfile
import time
import lzma

import zstandard

TOOLS = {  # name: (compress command, in-memory decoder or None)
    "gzip -9": (["gzip", "-9", "-c"], None),
    "xz -9": (["xz", "-9", "-T1", "-c"], lambda data, size: lzma.decompress(data)),
    "zstd -19": (["zstd", "-19", "-T1", "-q", "-c"],
                 lambda data, size: zstandard.ZstdDecompressor().decompress(data, max_output_size=size)),
}


def corpus_files(corpus):
    names = sorted(os.listdir(os.path.join(corpus, "files")))
    paths = [os.path.join(corpus, "files", n) for n in names]
    if os.path.exists(os.path.join(corpus, "tree.tar")):
        paths.append(os.path.join(corpus, "tree.tar"))
    return paths


def child_cpu(command, stdin_path, stdout_path):
    with open(stdin_path, "rb") as i, open(stdout_path, "wb") as o:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(command, stdin=i, stdout=o, check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def measure_tools(paths, raw):
    results = {}
    with tempfile.TemporaryDirectory() as scratch:
        packed = os.path.join(scratch, "packed")
        for path in paths:
            name = os.path.basename(path)
            size = os.path.getsize(path)
            results[name] = {"size": size}
            with open(path, "rb") as f:
                original = f.read()
            for tool, (compress, decode) in TOOLS.items():
                child_cpu(compress, path, packed)
                results[name][tool] = {"packed": os.path.getsize(packed)}
                if decode is None:
                    continue
                with open(packed, "rb") as f:
                    data = f.read()
                seconds = []
                for _ in range(3):
                    start = time.process_time()
                    out = decode(data, size)
                    seconds.append(time.process_time() - start)
                    if out != original:
                        sys.exit(f"{tool} did not decode {name} back")
                results[name][tool]["decode_mbs"] = size / 1e6 / max(min(seconds), 1e-6)
            print(f"tools: {name}", file=sys.stderr)
    with open(os.path.join(raw, "tools.json"), "w") as f:
        json.dump(results, f, indent=1, sort_keys=True)


def run_benches(corpus, bench, raw, levels, repetitions):
    with open(os.path.join(raw, "compress_bench.txt"), "w") as f:
        subprocess.run([os.path.join(bench, "compress_bench"), f"--corpus={corpus}", f"--levels={levels}",
                        "--no-tools", "--bytes"], stdout=f, check=True)
    with open(os.path.join(raw, "lz_decode_bench.txt"), "w") as f:
        subprocess.run([os.path.join(bench, "lz_decode_bench"), f"--corpus={corpus}",
                        f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
                        "--benchmark_color=false"], stdout=f, check=True)


def parse(raw):
    with open(os.path.join(raw, "tools.json")) as f:
        data = json.load(f)
    levels = []
    with open(os.path.join(raw, "compress_bench.txt")) as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[0] == "file":
                levels = cells[2:]
            elif len(cells) == 2 + len(levels) and cells[0] in data:
                for level, cell in zip(levels, cells[2:]):
                    data[cells[0]].setdefault(level, {})["packed"] = int(cell.split()[0])
    table = False
    with open(os.path.join(raw, "lz_decode_bench.txt")) as f:
        for line in f:
            if line.startswith("file") and "zlib MB/s" in line:
                table = True
                continue
            m = re.match(r"^(\S+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)$", line.strip())
            if table and m and m.group(1) in data:
                data[m.group(1)]["bex decode"] = float(m.group(2))
                data[m.group(1)]["zlib decode"] = float(m.group(3))
    return data, levels


def write_report(data, levels, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    names = list(data)
    total = sum(d["size"] for d in data.values())
    size_columns = ["gzip -9", "xz -9", "zstd -19"] + levels
    lines = ["# Benchmark report", "",
             "Generated by `bench/report.sh` from the corpus of `../shared/bench` "
             "(raw outputs in `raw/`). Sizes in % of the input; decode speeds in MB/s of output, "
             "one thread, all in memory. Bex and zlib decode in one process (lz_decode_bench, Bex at "
             "bexpack's default level, zlib at level 6, Google Benchmark); xz -9 and zstd -19 streams "
             "come from their tools and are decoded by liblzma and libzstd, timed in CPU seconds, "
             "fastest of three runs.", "",
             "## Compressed size", "",
             "| file | size | " + " | ".join(size_columns) + " |",
             "|---|---:|" + "---:|" * len(size_columns)]
    for n in names:
        d = data[n]
        cells = [f"{100.0 * d[c]['packed'] / d['size']:.2f}%" if c in d else "-" for c in size_columns]
        lines.append(f"| {n} | {d['size'] / 1e6:.2f} MB | " + " | ".join(cells) + " |")
    totals = [f"**{100.0 * sum(data[n][c]['packed'] for n in names) / total:.2f}%**"
              if all(c in data[n] for n in names) else "-" for c in size_columns]
    lines.append(f"| **total** | {total / 1e6:.2f} MB | " + " | ".join(totals) + " |")
    decode_columns = [("Bex", "bex decode"), ("zlib", "zlib decode")]
    lines += ["", "## Decode speed", "", "| file | Bex | zlib | xz -9 | zstd -19 |", "|---|---:|---:|---:|---:|"]

    def speed(d, column):
        if column in ("xz -9", "zstd -19"):
            return d[column]["decode_mbs"]
        return d.get(column)

    speed_columns = ["bex decode", "zlib decode", "xz -9", "zstd -19"]
    for n in names:
        cells = [f"{speed(data[n], c):.1f}" if speed(data[n], c) else "-" for c in speed_columns]
        lines.append(f"| {n} | " + " | ".join(cells) + " |")
    overall = []
    for c in speed_columns:
        if all(speed(data[n], c) for n in names):
            overall.append(f"**{total / 1e6 / sum(data[n]['size'] / 1e6 / speed(data[n], c) for n in names):.1f}**")
        else:
            overall.append("-")
    lines.append("| **all** | " + " | ".join(overall) + " |")
    lines += ["", "![Compressed size](size.png)", "", "![Decode speed](decode-speed.png)", ""]
    with open(os.path.join(out, "report.md"), "w") as f:
        f.write("\n".join(lines))

    def bars(columns, value, ylabel, title, file):
        fig, ax = plt.subplots(figsize=(12, 5.5))
        width = 0.8 / len(columns)
        for i, (label, column) in enumerate(columns):
            ax.bar([x + i * width for x in range(len(names))], [value(data[n], column) or 0 for n in names],
                   width, label=label)
        ax.set_xticks([x + 0.4 - width / 2 for x in range(len(names))])
        ax.set_xticklabels(names, rotation=35, ha="right", fontsize=8)
        ax.set_ylabel(ylabel)
        ax.set_title(title)
        ax.legend(fontsize=8)
        ax.grid(axis="y", alpha=0.3)
        fig.tight_layout()
        fig.savefig(os.path.join(out, file), dpi=90)
        plt.close(fig)

    bars([(c, c) for c in size_columns], lambda d, c: 100.0 * d[c]["packed"] / d["size"] if c in d else 0,
         "compressed size, % of input (lower is better)", "Compressed size per corpus file", "size.png")
    bars([("Bex", "bex decode"), ("zlib", "zlib decode"), ("xz -9", "xz -9"), ("zstd -19", "zstd -19")], speed,
         "MB/s of output, one thread (higher is better)", "Decode speed per corpus file", "decode-speed.png")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--corpus", default="build/corpus")
    p.add_argument("--bench", default="build/native/bench")
    p.add_argument("--out", default="docs/benchmark")
    p.add_argument("--levels", default="35", help="bexpack levels whose sizes are shown")
    p.add_argument("--repetitions", type=int, default=3)
    p.add_argument("--plots-only", action="store_true", help="redraw from the raw outputs")
    a = p.parse_args()
    raw = os.path.join(a.out, "raw")
    os.makedirs(raw, exist_ok=True)
    if not a.plots_only:
        paths = corpus_files(a.corpus)
        measure_tools(paths, raw)
        run_benches(a.corpus, a.bench, raw, a.levels, a.repetitions)
    data, levels = parse(raw)
    write_report(data, levels, a.out)
    print(f"wrote {a.out}/report.md, size.png, decode-speed.png")


if __name__ == "__main__":
    main()
