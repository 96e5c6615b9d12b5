// Drives `pendro-cli mcp` with the official MCP TypeScript SDK client, over
// standard input/output, and checks the five tools against the example
// library. With PENDRO_TEST_BRIDGE=1 the same conversation goes through the
// socket bridge to a running `pendro serve`.
//
//   node client_test.mjs <pendro-cli> <example library>
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [cli, library] = process.argv.slice(2);
const bridged = process.env.PENDRO_TEST_BRIDGE === '1';
const args = bridged ? ['mcp', '--as', 'sdk-test'] : ['--library', library, 'mcp', '--as', 'sdk-test'];
const env = { PATH: process.env.PATH, HOME: process.env.HOME, TZ: 'Europe/Berlin' };
if (!bridged) env.PENDRO_MCP_ACCESS_DIR = process.env.PENDRO_MCP_ACCESS_DIR;

const transport = new StdioClientTransport({ command: cli, args, env, stderr: 'inherit' });
const client = new Client({ name: 'pendro-sdk-test', version: '1.0.0' });
await client.connect(transport);

assert.deepEqual(client.getServerVersion(), { name: 'pendro', title: 'Pendro', version: '1.1.0' });
assert.match(client.getInstructions(), /^Nur lesender Zugriff/);

const { tools } = await client.listTools();
assert.deepEqual(tools.map((t) => t.name),
  ['search_documents', 'list_documents', 'get_document', 'upcoming_deadlines', 'document_file']);
const search = tools[0];
assert.equal(search.inputSchema.type, 'object');
assert.deepEqual(search.inputSchema.required, ['query']);
assert.equal(search.inputSchema.properties.limit.type, 'integer');
assert.equal(search.annotations.readOnlyHint, true);
assert.match(tools[1].inputSchema.properties.category.description, /^Art: invoice, receipt, hospitality/);

const text = (r) => { assert.equal(r.content.length, 1); assert.equal(r.content[0].type, 'text'); return r.content[0].text; };

let r = await client.callTool({ name: 'search_documents', arguments: { query: 'strom', limit: 5 } });
assert.equal(r.isError, false);
assert.match(text(r), /^1 Dokumente:\n- id 6F1C2A9E-3B47-4D21-9A0C-1E5B7D3F8A42 · Rechnung Stadtwerke München 2026-12 · Rechnung · Stadtwerke München · 2026-12-08 · 125,40 €$/);

r = await client.callTool({ name: 'list_documents', arguments: { category: 'contract' } });
assert.equal(text(r), '1 Dokumente:\n- id C9A8B7C6-D5E4-4F32-A1B0-9C8D7E6F5A4B · Vertrag Telekom Mobilfunk · Vertrag · Telekom · 2026-01-18 · 39,95 €');

r = await client.callTool({ name: 'list_documents', arguments: { category: 'Invoice' } });
assert.equal(r.isError, true);
assert.match(text(r), /^Unbekannte Art „Invoice“\. Möglich: invoice, /);

r = await client.callTool({ name: 'get_document', arguments: { id: '0b7e4c1d-9f2a-4e3b-8c5d-6a7b8c9d0e1f' } });
assert.equal(r.isError, false);
assert.match(text(r), /^---\ntitle: "Bewirtung Gasthaus Zum Goldenen Hirsch"\nart: Bewirtung\n/);
assert.match(text(r), /\n## Positionen\n\n- 2x Schweinebraten: 37,80 €\n/);

r = await client.callTool({ name: 'upcoming_deadlines', arguments: { days: 365 } });
assert.equal(r.isError, false);
assert.ok(text(r).startsWith('- ') || text(r).startsWith('Keine offenen Fristen in den nächsten 365 Tagen.'));

r = await client.callTool({ name: 'document_file', arguments: { id: 'A3D5E7F9-1B2C-4D6E-8F01-23456789ABCD' } });
assert.equal(text(r), `${library}/Documents/Beleg REWE 2026-11-28.pdf`);

r = await client.callTool({ name: 'get_document', arguments: { id: 42 } });
assert.equal(r.isError, true);
assert.equal(text(r), 'Kein Dokument mit dieser id.');

await client.ping();
await client.close();
console.log(`MCP SDK client: all checks passed (${bridged ? 'socket bridge' : 'stdio'})`);
