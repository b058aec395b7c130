// The dump reader on synthetic pg_dump text, for bench/dump_reader.sh.
//
//   bench_dump_reader generate MEGABYTES FILE   writes a dump of about MEGABYTES MB to FILE
//   bench_dump_reader blank-lines MEGABYTES FILE
//                                               writes a dump whose statements are parted by
//                                               about MEGABYTES MB of lines of no-break spaces
//                                               and vertical tabs between \restrict lines
//   bench_dump_reader read FILE [RUNS]          reads and cuts FILE RUNS times (3 by default) and
//                                               prints "<bytes> <statements> <best seconds>"
//
// Seconds are the CPU time of the process (user and system), which a busy machine skews less
// than the time on the clock; with KT_BENCH_PHASES set, each run's reading and cutting times
// go to standard error.
//
// The dump has the layout of pg_dump's output and three parts of about equal size: object
// definitions (tables, comments, routines with dollar-quoted and BEGIN ATOMIC bodies, views,
// multi-action rules), one multi-row INSERT that grows with the dump (as --rows-per-insert
// writes one), and COPY data.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "dump/reader.h"

namespace {

void append_objects(std::string& out, size_t k) {
  const std::string t = "t" + std::to_string(k);
  const std::string s = "bench_" + std::to_string(k % 8);
  out += "--\n-- Name: " + t + "; Type: TABLE; Schema: " + s + "; Owner: postgres\n--\n\n";
  out += "CREATE TABLE " + s + "." + t +
         " (\n    id integer NOT NULL,\n    name text DEFAULT 'n;" + std::to_string(k) +
         "'::text,\n    \"begin\" integer,\n    note character varying(40)\n);\n\n\n";
  out += "ALTER TABLE " + s + "." + t + " OWNER TO postgres;\n\n";
  out += "COMMENT ON TABLE " + s + "." + t + " IS 'table " + std::to_string(k) + ": it''s; \"fine\"';\n\n";
  out += "CREATE FUNCTION " + s + ".f" + std::to_string(k) +
         "(x integer) RETURNS integer\n    LANGUAGE sql\n    BEGIN ATOMIC\n"
         " SELECT\n         CASE\n             WHEN (x > 0) THEN 1\n             ELSE 0\n         END AS c;\nEND;\n\n\n";
  out += "ALTER FUNCTION " + s + ".f" + std::to_string(k) + "(x integer) OWNER TO postgres;\n\n";
  out += "CREATE FUNCTION " + s + ".g" + std::to_string(k) +
         "(t text) RETURNS text\n    LANGUAGE plpgsql\n    AS $$\nbegin\n  -- it's a comment; really\n"
         "  return t || ';';\nend\n$$;\n\n\n";
  out += "ALTER FUNCTION " + s + ".g" + std::to_string(k) + "(t text) OWNER TO postgres;\n\n";
  out += "CREATE VIEW " + s + ".v" + std::to_string(k) + " AS\n SELECT id,\n    name\n   FROM " + s + "." + t +
         ";\n\n\n";
  out += "ALTER VIEW " + s + ".v" + std::to_string(k) + " OWNER TO postgres;\n\n";
  out += "CREATE RULE r" + std::to_string(k) + " AS\n    ON INSERT TO " + s + "." + t + " DO ( INSERT INTO " + s +
         "." + t + " (id, name)\n  VALUES (new.id, 'a;b'::text);\n INSERT INTO " + s + "." + t +
         " (id, name)\n  VALUES (0, ')'::text);\n);\n\n\n";
}

std::string row(size_t i) {
  return "(" + std::to_string(i) + ", 'name " + std::to_string(i) + "; it''s', " + std::to_string(i % 97) +
         ", E'note\\\\" + std::to_string(i % 13) + "')";
}

int generate(double megabytes, const char* path) {
  const size_t target = static_cast<size_t>(megabytes * 1024 * 1024);
  std::string out;
  out.reserve(target + (1 << 20));
  out +=
      "--\n-- PostgreSQL database dump\n--\n\n\\restrict bench\n\n-- Dumped from database version 17.6\n"
      "-- Dumped by pg_dump version 17.6\n\nSET statement_timeout = 0;\nSET client_encoding = 'UTF8';\n"
      "SET standard_conforming_strings = on;\nSELECT pg_catalog.set_config('search_path', '', false);\n\n";
  for (int s = 0; s < 8; ++s) {
    out += "CREATE SCHEMA bench_" + std::to_string(s) + ";\n\n\nALTER SCHEMA bench_" + std::to_string(s) +
           " OWNER TO postgres;\n\n";
  }
  size_t k = 0;
  while (out.size() < target / 3) append_objects(out, k++);
  out += "--\n-- Data for Name: t0; Type: TABLE DATA; Schema: bench_0; Owner: postgres\n--\n\n";
  out += "INSERT INTO bench_0.t0 (id, name, \"begin\", note) VALUES\n\t" + row(0);
  for (size_t i = 1; out.size() < 2 * target / 3; ++i) out += ",\n\t" + row(i);
  out += ";\n\n\n";
  out += "COPY bench_0.t0 (id, name, \"begin\", note) FROM stdin;\n";
  for (size_t i = 0; out.size() < target; ++i) {
    out += std::to_string(i) + "\tname " + std::to_string(i) + "; it's\t\\N\tnote \"" + std::to_string(i % 13) +
           "\" -- $$\n";
  }
  out += "\\.\n\n\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict bench\n\n";
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return file ? 0 : 1;
}

// White space that does not start a statement, on lines of its own between meta-command lines:
// the reader must tell each time that nothing but white space came before the meta-command.
int generate_blank_lines(double megabytes, const char* path) {
  const size_t target = static_cast<size_t>(megabytes * 1024 * 1024);
  std::string out;
  out.reserve(target + (1 << 20));
  out += "--\n-- PostgreSQL database dump\n--\n\n\\restrict bench\n\nCREATE SCHEMA bench_0;\n\n";
  for (size_t k = 0; out.size() < target; ++k) {
    out += k % 2 == 0 ? "\u00a0\u00a0\u00a0\u00a0\n" : "\v\v\v\v\n";
    out += "\\restrict bench\n";
  }
  out += "CREATE SCHEMA bench_1;\n\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict bench\n";
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return file ? 0 : 1;
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int read(const char* path, int runs) {
  double best = std::numeric_limits<double>::infinity();
  size_t bytes = 0, statements = 0;
  for (int run = 0; run < runs; ++run) {
    const double start = cpu_seconds();
    auto text = kt::read_dump_source(path);
    if (!text) {
      std::fprintf(stderr, "%s\n", text.error().one_line().c_str());
      return 1;
    }
    const double read = cpu_seconds();
    auto dump = kt::split_dump(*text);
    if (!dump) {
      std::fprintf(stderr, "%s\n", dump.error().one_line().c_str());
      return 1;
    }
    const double end = cpu_seconds();
    if (std::getenv("KT_BENCH_PHASES")) std::fprintf(stderr, "read %.6f cut %.6f\n", read - start, end - read);
    best = std::min(best, end - start);
    bytes = text->size();
    statements = dump->statements.size();
  }
  std::printf("%zu %zu %.6f\n", bytes, statements, best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(std::atof(argv[2]), argv[3]);
  if (mode == "blank-lines" && argc == 4) return generate_blank_lines(std::atof(argv[2]), argv[3]);
  if (mode == "read" && (argc == 3 || argc == 4)) return read(argv[2], argc == 4 ? std::atoi(argv[3]) : 3);
  std::fprintf(
      stderr,
      "usage: bench_dump_reader generate MEGABYTES FILE | blank-lines MEGABYTES FILE | read FILE [RUNS]\n");
  return 2;
}
