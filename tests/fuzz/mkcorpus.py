#!/usr/bin/env python3
"""Builds the seed corpora of the fuzz targets into tests/fuzz/corpus/NAME/.

Usage: mkcorpus.py ZUNK   (the built archiver; run by hand when the seeds should change)

Archives come from the fixture builders (tests/fixtures) and from the archiver itself;
kovi sessions, reply streams, dates, transforms, extended headers and snapshot files are
written here. Seeds are kept small: the fuzzer grows them.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import mkarchive as m  # noqa: E402
import mksparse as s  # noqa: E402

CORPUS = os.path.join(HERE, "corpus")


def save(target, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def fixture_archives():
    """Hand-laid archives: every member type, long names, pax headers, sparse layouts."""
    T = 1000000000
    yield m.archive([m.member(b"f", b"hello\n", mtime=T), m.directory(b"d/", mode=0o755),
                     m.symlink(b"l", b"f"), m.hardlink(b"h", b"f"), m.fifo(b"p"),
                     m.device(b"c", b"3", 1, 3), m.device(b"b", b"4", 8, 0)], record=1)
    yield m.archive([m.v7_header(b"v7file", size=3) + m.data(b"abc")], record=1)
    yield m.archive([m.long_record(b"L", b"n" * 150), m.yax_header(b"short", size=2) + m.data(b"hi"),
                     m.long_record(b"K", b"t" * 120), m.yax_header(b"link", typeflag=b"2")],
                    record=1)
    yield m.archive([m.pax_header([(b"path", b"p" * 120), (b"mtime", b"1.5"), (b"uid", b"7"),
                                   (b"uname", b"someone"), (b"size", b"3")]),
                     m.member(b"x", b"abc")], record=1)
    yield m.archive([m.pax_header([(b"comment", b"global")], typeflag=b"g"),
                     m.member(b"y", b"z")], record=1)
    pairs = [(0, 512), (4096, 512)]
    regions = [b"a" * 512, b"b" * 512]
    yield m.archive([s.yax_sparse(b"sp", 8192, pairs, regions, mtime=s.MTIME)], record=1)
    many = [(i * 1024, 512) for i in range(6)]
    yield m.archive([s.yax_sparse(b"sp6", 8192, many, [b"c" * 512] * 6, mtime=s.MTIME)],
                    record=1)
    yield m.archive([s.star_sparse(b"st", 8192, pairs, regions, mtime=s.MTIME)], record=1)
    yield m.archive([s.pax_member(b"p0", [(b"YAX.sparse.size", b"8192"),
                                         (b"YAX.sparse.numblocks", b"2"),
                                         (b"YAX.sparse.offset", b"0"),
                                         (b"YAX.sparse.numbytes", b"512"),
                                         (b"YAX.sparse.offset", b"4096"),
                                         (b"YAX.sparse.numbytes", b"512")],
                                  b"a" * 512 + b"b" * 512)], record=1)
    yield m.archive([s.pax_member(b"p1", [(b"YAX.sparse.size", b"8192"),
                                         (b"YAX.sparse.map", b"0,512,4096,512")],
                                  b"a" * 512 + b"b" * 512)], record=1)
    yield m.archive([s.pax_member(b"p10", [(b"YAX.sparse.major", b"1"), (b"YAX.sparse.minor", b"0"),
                                          (b"YAX.sparse.name", b"p10"),
                                          (b"YAX.sparse.realsize", b"8192")],
                                  s.map_text(pairs) + b"a" * 512 + b"b" * 512,
                                  typeflag=b"0")], record=1)
    # A directory dump as the old incremental format stores it.
    dump = b"Yfile\0Nold\0Dsub\0\0"
    yield m.archive([m.yax_header(b"dir/", typeflag=b"D", size=len(dump)) + m.data(dump)],
                    record=1)


def zunk_archives(zunk):
    """Archives made by the archiver: each format, volumes, labels, incremental dumps."""
    work = tempfile.mkdtemp()
    try:
        tree = os.path.join(work, "tree")
        os.makedirs(os.path.join(tree, "sub"))
        with open(os.path.join(tree, "file"), "w") as f:
            f.write("text\n")
        with open(os.path.join(tree, "sub", "n" * 120), "w") as f:
            f.write("long name\n")
        os.symlink("file", os.path.join(tree, "link"))
        with open(os.path.join(tree, "sparse"), "wb") as f:
            f.seek(20000)
            f.write(b"end")

        def run(*args):
            # Some formats cannot hold every file of the tree: what they hold is still a seed.
            subprocess.run([zunk, *args], cwd=work, stderr=subprocess.DEVNULL)

        def read(name):
            with open(os.path.join(work, name), "rb") as f:
                return f.read()

        for fmt in ["v7", "oldyax", "yax", "ustar", "posix"]:
            sparse = ["--sparse"] if fmt in ("oldyax", "yax", "posix") else []
            run("-cf", fmt + ".zunk", "-b1", "--format=" + fmt, *sparse, "tree")
            yield read(fmt + ".zunk")
        run("-cf", "label.zunk", "-b1", "-V", "the label", "tree/file")
        yield read("label.zunk")
        run("-cf", "g.zunk", "-b1", "-g", "snap", "tree")
        yield read("g.zunk")
        yield ("snapshot", read("snap"))
        run("-cf", "g1.zunk", "-b1", "-g", "snap", "tree")
        yield read("g1.zunk")
        run("-cf", "G.zunk", "-b1", "-G", "tree")
        yield read("G.zunk")
        with open(os.path.join(tree, "big"), "wb") as f:
            f.write(bytes(range(256)) * 40)
        run("-cf", "v1.zunk", "-f", "v2.zunk", "-f", "v3.zunk", "-b1", "-M", "-L", "6",
            "tree/big")
        for v in ["v1.zunk", "v2.zunk"]:
            yield read(v)
        run("-cf", "pv1.zunk", "-f", "pv2.zunk", "-f", "pv3.zunk", "-b1", "-M", "-L", "6",
            "--format=posix", "tree/big")
        yield read("pv2.zunk")
    finally:
        shutil.rmtree(work)


def archive_seeds(zunk):
    archives = []
    for a in fixture_archives():
        archives.append(a)
    for a in zunk_archives(zunk):
        if isinstance(a, tuple):
            save(a[0], a[1])
        else:
            archives.append(a)
    for a in archives:
        # Default handling, and -G with the format byte left empty.
        save("archive", b"\0" + a)
        save("archive", b"\x01" + a)
    return archives


def kovi_seeds():
    sessions = [
        b"Oarchive\n0 O_RDONLY\nR512\nR10240\nL0\n0\nL0\nSEEK_END\nS\nC\n",
        b"Oarchive\n258 O_RDWR|O_CREAT\nW5\nhelloL0\n0\nR5\nI6\n1\nC\n",
        b"Onew\n577 O_WRONLY|O_CREAT|O_TRUNC\nW3\nabcW10\nshort",
        b"Oarchive\n0\nR99999999999999999999999\nRx\nL-512\n2\nL1\n3\nS \n\n",
    ]
    for text in sessions:
        save("kovi", text)


def remote_seeds(archives):
    for a in archives[:4]:
        a = a[:10240]
        replies = b"A0\n" + b"A%d\n" % len(a) + a + b"A0\nA0\n"
        save("remote", b"\0" + replies)
    save("remote", b"\0A0\nE5\nInput/output error\n")
    save("remote", b"\0A0\nA20000\n" + b"\0" * 100)


def text_seeds():
    for date in [b"2024-01-02 03:04:05", b"@1000000000.5", b"next tuesday", b"3 days ago",
                 b'TZ="Europe/Paris" 2020-03-29 02:30', b"1 Jan 1970 00:00 +0100", b"noon",
                 b"20200101T120000Z", b"last month 12:00 pm"]:
        save("date", date)
    for expr in [b"s/dir/DIR/", b"s,^,x/,S", b"s/\\(.*\\)\\.txt/\\1.TXT/gi",
                 b"s/f/g/2;s|l|L|h\ns/x/y/r", b"flags=r;s/a/b/", b"s/[[:alpha:]]*/&&/x"]:
        save("transform", expr)
    for body in [m.pax_record(b"path", b"renamed") + m.pax_record(b"mtime", b"1234.000000001"),
                 m.pax_record(b"size", b"5") + m.pax_record(b"uid", b"1000") +
                 m.pax_record(b"gname", b"staff"),
                 m.pax_record(b"linkpath", b"target") + m.pax_record(b"atime", b"-1.25"),
                 m.pax_record(b"YAX.volume.label", b"label") + m.pax_record(b"comment", b"c"),
                 m.pax_record(b"hdrcharset", b"BINARY") + m.pax_record(b"path", b"\xff")]:
        save("xheader", b"\0" + body)
        save("xheader", b"\x01" + body)


def snapshot_seeds():
    save("snapshot", b"1000000000\n0 1 tree\n+0 2 tree/sub\n")
    save("snapshot", b"YAX-zunk-1\n1000000000 5\n1000000000 0 0 1 tree\n")
    save("snapshot", b"YAX-zunk-2\n1000000000\0" b"5\0" b"0\0" b"1000000000\0" b"0\0"
         b"0\0" b"1\0" b"tree\0" b"Yfile\0" b"Dsub\0" b"\0\0")


def frames_seeds():
    """zstd streams for the frame scan: each behind the byte that sets the piece size.
    Made by the zstd program when it is installed, beside a hand-laid skippable frame."""
    streams = [b"\x50\x2a\x4d\x18" + (3).to_bytes(4, "little") + b"abc"]
    if shutil.which("zstd"):
        for payload, args in ((b"", []), (b"x", []), (b"hello " * 20, []),
                              (bytes(range(256)) * 20, []), (b"no check " * 300, ["--no-check"])):
            streams.append(subprocess.run(["zstd", "-q", "-c", *args], input=payload,
                                          stdout=subprocess.PIPE, check=True).stdout)
    for stream in streams:
        save("frames", b"\x03" + stream)
        save("frames", b"\x00" + stream + bytes(300))


def main(argv):
    zunk = os.path.abspath(argv[1])
    for target in os.listdir(CORPUS) if os.path.isdir(CORPUS) else []:
        shutil.rmtree(os.path.join(CORPUS, target))
    archives = archive_seeds(zunk)
    kovi_seeds()
    remote_seeds(archives)
    text_seeds()
    snapshot_seeds()
    frames_seeds()


if __name__ == "__main__":
    main(sys.argv)
