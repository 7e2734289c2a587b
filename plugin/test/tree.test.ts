import assert from "node:assert/strict";
import * as fs from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { REPO, ROOT } from "./support.ts";

function files(dir: string, rel = ""): string[] {
  return fs.readdirSync(path.join(dir, rel), { withFileTypes: true }).flatMap((e) => {
    const p = rel ? `${rel}/${e.name}` : e.name;
    return e.isDirectory() ? files(dir, p) : [p];
  });
}

const KIT = new Set(["@getpaseo/plugin", "@getpaseo/plugin/server", "@getpaseo/plugin/client", "@getpaseo/plugin/client/ui", "@getpaseo/plugin/client/react-native"]);

test("modules import only each other, the host kit, zod, react and node", () => {
  const modules = files(ROOT).filter((f) => /\.tsx?$/.test(f));
  assert.equal(modules.length, 14);
  for (const m of modules) {
    const source = fs.readFileSync(path.join(ROOT, m), "utf8");
    for (const [, spec] of source.matchAll(/(?:import|export)\s[^'"]*?from\s+"([^"]+)"/g)) {
      if (spec.startsWith(".")) {
        assert.match(spec, /\.js$/, `${m}: ${spec}`);
        const base = path.join(path.dirname(path.join(ROOT, m)), spec.slice(0, -3));
        assert.ok(fs.existsSync(`${base}.ts`) || fs.existsSync(`${base}.tsx`), `${m}: ${spec}`);
      } else {
        assert.ok(spec.startsWith("node:") || KIT.has(spec) || spec === "zod" || spec === "react", `${m}: ${spec}`);
      }
    }
    if (m.endsWith(".tsx") && /<[A-Z]/.test(source)) assert.match(source, /^import \* as React from "react";$/m, m);
  }
});

test("the two manifests", () => {
  const pkg = JSON.parse(fs.readFileSync(path.join(ROOT, "package.json"), "utf8"));
  assert.equal(pkg.name, "tovi-paseo");
  assert.equal(pkg.version, "2.0.0");
  assert.equal(pkg.private, true);
  assert.equal(pkg.type, "module");
  assert.deepEqual(Object.keys(pkg).sort(), ["devDependencies", "name", "private", "type", "version"]);
  assert.equal(pkg.devDependencies["@getpaseo/plugin"], "0.12.0");
  for (const v of Object.values(pkg.devDependencies) as string[]) assert.match(v, /^\d+\.\d+\.\d+$/);
  const ours = JSON.parse(fs.readFileSync(path.join(REPO, "plugin", "package.json"), "utf8"));
  for (const name of ["zod", "@types/node", "@types/react", "typescript"]) {
    assert.equal(pkg.devDependencies[name], ours.devDependencies[name], name);
  }
  assert.equal(fs.readFileSync(path.join(ROOT, "paseo-plugin.json"), "utf8"), '{"id":"tovi-paseo","requirements":{"paseo":">=0.12.0"}}\n');
});
