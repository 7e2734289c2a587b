import assert from "node:assert/strict";
import * as fs from "node:fs";
import * as path from "node:path";
import { test } from "node:test";
import { load, REPO } from "./support.ts";

type Broker = typeof import("../tovi-paseo/server/broker.js");
const broker = await load<Broker>("server/broker.ts");

test("project names agree with the client's shared table", () => {
  const table = JSON.parse(fs.readFileSync(path.join(REPO, "testdata", "project_names.json"), "utf8")) as {
    cases: { name: string; valid: boolean }[];
  };
  assert.ok(table.cases.length > 0);
  for (const c of table.cases) assert.equal(broker.PROJECT_NAME_RULE.test(c.name), c.valid, JSON.stringify(c.name));
});
