// Drives `quilltide mcp` with the official MCP TypeScript SDK client and prints what it saw as
// one JSON object. Usage: node client.mjs QUILLTIDE_EXECUTABLE
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const transport = new StdioClientTransport({
  command: process.argv[2],
  args: ['mcp'],
  // The SDK passes only a few variables on by default; the test's data folder is one more.
  env: { ...process.env },
  stderr: 'pipe',
});
let serverStderr = '';
transport.stderr.on('data', (chunk) => { serverStderr += chunk; });

const client = new Client({ name: 'quilltide-test', version: '1.0.0' });
const out = {};
try {
  await client.connect(transport);
  out.serverVersion = client.getServerVersion();
  out.capabilities = client.getServerCapabilities();
  out.prompts = (await client.listPrompts()).prompts;
  out.prompt = await client.getPrompt({
    name: 'general-enhancer',
    arguments: { text: 'write a haiku about rain' },
  });
  out.tools = (await client.listTools()).tools;
  // callTool checks the structured content against the tool's output schema.
  out.refine = await client.callTool({
    name: 'refine',
    arguments: { text: 'make it better', template: 'rtf-framework' },
  });
  out.refineFailure = await client.callTool({
    name: 'refine',
    arguments: { text: 'again', template: 'no-such-template' },
  });
  out.history = await client.callTool({ name: 'list_history', arguments: { limit: 5 } });
  out.chat = await client.callTool({
    name: 'get_chat',
    arguments: { id: out.refine.structuredContent?.chatId ?? '' },
  });
} catch (error) {
  out.error = String(error?.stack ?? error);
} finally {
  await client.close();
}
out.serverStderr = serverStderr;
process.stdout.write(JSON.stringify(out) + '\n');
