<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CalibrationDialog</name>
    <message>
        <source>校准 %1</source>
        <translation>Calibrate %1</translation>
    </message>
    <message>
        <source>不记录：没有线路文件。校准只记入线路文件旁的记录（.record.json）；要记录，请保存线路，并从线路窗口的模块行（或由它打开的模块窗口）校准。</source>
        <translation>Not recorded: there is no line file. Calibrations are kept only in the record beside a line file (.record.json); to keep this one, save the line and calibrate from its row in the line window (or from the module window it opens).</translation>
    </message>
    <message>
        <source>记录 %1 不能读取：%2。修复或移走它之前不能校准。</source>
        <translation>The record %1 cannot be read: %2. Mend or move it before calibrating.</translation>
    </message>
    <message>
        <source>记入 %1（模块 %2）</source>
        <translation>Recorded in %1 (module %2)</translation>
    </message>
    <message>
        <source>%1（站 %2）</source>
        <translation>%1 (station %2)</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>参考仪器</source>
        <translation>Reference instrument</translation>
    </message>
    <message>
        <source>如：干井炉 DB-35、电阻箱</source>
        <translation>e.g. dry block DB-35, decade box</translation>
    </message>
    <message>
        <source>YYYY-MM-DD</source>
        <translation>YYYY-MM-DD</translation>
    </message>
    <message>
        <source>更换仪器</source>
        <translation>Change instrument</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>证书有效期至</source>
        <translation>Certificate due</translation>
    </message>
    <message>
        <source>测试点</source>
        <translation>Test point</translation>
    </message>
    <message>
        <source>参考（恒温槽、干井炉或代替传感器的电阻箱）此时的温度</source>
        <translation>The temperature of the reference now (a bath, a dry block, or a decade box standing in for the sensor)</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>参考温度</source>
        <translation>Reference temperature</translation>
    </message>
    <message>
        <source>容差</source>
        <translation>Tolerance</translation>
    </message>
    <message>
        <source>默认 ±%1 °C</source>
        <translation>default ±%1 °C</translation>
    </message>
    <message>
        <source>读数次数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>默认 %1 次，取平均值和分散</source>
        <translation>default %1; their mean and spread are taken</translation>
    </message>
    <message>
        <source>读数间隔</source>
        <translation>Between readings</translation>
    </message>
    <message>
        <source>默认 %1 秒</source>
        <translation>default %1 s</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>参考 (°C)</source>
        <translation>Reference (°C)</translation>
    </message>
    <message>
        <source>实测平均 (°C)</source>
        <translation>As found mean (°C)</translation>
    </message>
    <message>
        <source>分散 (±°C)</source>
        <translation>Spread (±°C)</translation>
    </message>
    <message>
        <source>误差 (°C)</source>
        <translation>Error (°C)</translation>
    </message>
    <message>
        <source>残差 (°C)</source>
        <translation>Residual (°C)</translation>
    </message>
    <message>
        <source>新偏移写入后此点剩下的误差：它的误差减去各点的平均误差</source>
        <translation>What is left of this point&apos;s error once the new offset is in: its error less the points&apos; mean error</translation>
    </message>
    <message>
        <source>读取测试点</source>
        <translation>Read test point</translation>
    </message>
    <message>
        <source>在参考温度下读取通道若干次：实测平均、分散和误差</source>
        <translation>Reads the channel several times at the reference temperature: the mean as found, its spread and error</translation>
    </message>
    <message>
        <source>写入偏移…</source>
        <translation>Write offset…</translation>
    </message>
    <message>
        <source>确认后把建议的偏移写入模块，然后再次读取（校准后）</source>
        <translation>Writes the proposed offset into the module once confirmed, then reads again (as left)</translation>
    </message>
    <message>
        <source>不写入，结束</source>
        <translation>Finish without writing</translation>
    </message>
    <message>
        <source>偏移不变：记录校准前的值和结论</source>
        <translation>The offset stays: the values as found and the verdict are recorded</translation>
    </message>
    <message>
        <source>取消读取</source>
        <translation>Cancel reading</translation>
    </message>
    <message>
        <source>停止正在进行的读取，这次读数不采用</source>
        <translation>Stops the reading under way; its readings are not used</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 CH%2</source>
        <translation>%1 CH%2</translation>
    </message>
    <message>
        <source>%1 CH%2（%3）</source>
        <translation>%1 CH%2 (%3)</translation>
    </message>
    <message>
        <source>本次使用中已填写，之后的校准沿用它。</source>
        <translation>Given earlier in this session; the next calibrations use it too.</translation>
    </message>
    <message>
        <source>每次使用填写一次：名称、编号和校准证书的有效期，之后的校准沿用。</source>
        <translation>Given once a session: name, serial number and the due date of its calibration certificate; the next calibrations use it too.</translation>
    </message>
    <message>
        <source>证书已于 %1 过期。</source>
        <translation>Its certificate ran out on %1.</translation>
    </message>
    <message>
        <source>请填写参考仪器的名称和编号：记录中的每次校准都注明它对照的仪器。</source>
        <translation>Give the reference instrument&apos;s name and serial number: every calibration in the record names the instrument it was compared with.</translation>
    </message>
    <message>
        <source>证书有效期「%1」不是 YYYY-MM-DD 格式的日期。</source>
        <translation>The certificate due date &quot;%1&quot; is not a date as YYYY-MM-DD.</translation>
    </message>
    <message>
        <source>重新校准</source>
        <translation>Calibrate again</translation>
    </message>
    <message>
        <source>再加一个测试点</source>
        <translation>Add a test point</translation>
    </message>
    <message>
        <source>偏移：模块中为 %1 °C。</source>
        <translation>Offset: %1 °C in the module.</translation>
    </message>
    <message>
        <source>正在读取 %1：%2 次，每 %3 秒一次…</source>
        <translation>Reading %1: %2 readings, one every %3 s…</translation>
    </message>
    <message>
        <source>正在读取 %1 的偏移…</source>
        <translation>Reading the offset of %1…</translation>
    </message>
    <message>
        <source>已取消。</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>偏移已写入，校准后的读取已取消。</source>
        <translation>The offset was written; the reading as left was cancelled.</translation>
    </message>
    <message>
        <source>偏移已写入，校准后读取时：%1</source>
        <translation>The offset was written; reading as left: %1</translation>
    </message>
    <message>
        <source>已取消：这次的读数不采用。</source>
        <translation>Cancelled: these readings are not used.</translation>
    </message>
    <message>
        <source>%1：%2。这次的读数不采用。</source>
        <translation>%1: %2. These readings are not used.</translation>
    </message>
    <message>
        <source>%1 读数不稳定：%2 次读数分散 ±%3 °C，大于容差 ±%4 °C。不以此校准；待参考稳定后重新校准。</source>
        <translation>%1 is not steady: %2 readings spread ±%3 °C, more than the tolerance ±%4 °C. Nothing is calibrated on it; let the reference settle and calibrate again.</translation>
    </message>
    <message>
        <source>偏移：模块中为 %1 °C；%2，不能写入。</source>
        <translation>Offset: %1 °C in the module; %2, so it cannot be written.</translation>
    </message>
    <message>
        <source>偏移：保持 %1 °C，没有一个 0.1 °C 的步长使读数更接近参考。</source>
        <translation>Offset: stays %1 °C; no step of 0.1 °C brings the reading nearer the reference.</translation>
    </message>
    <message>
        <source>偏移：模块中为 %1 °C，建议 %2 °C（%3 个测试点平均误差的反向，步长 0.1 °C）。</source>
        <translation>Offset: %1 °C in the module, %2 °C proposed (the mean error of %3 test point(s) taken away, in steps of 0.1 °C).</translation>
    </message>
    <message>
        <source>测试点 %1：参考 %2 °C，实测 %3 ± %4 °C（%5 次），误差 %6 °C。</source>
        <translation>Test point %1: reference %2 °C, as found %3 ± %4 °C (%5 readings), error %6 °C.</translation>
    </message>
    <message>
        <source>把 %1 的偏移从 %2 °C 改为 %3 °C，写入模块吗？</source>
        <translation>Write the offset of %1 into the module, %2 °C to %3 °C?</translation>
    </message>
    <message>
        <source>正在写入偏移 %1 °C…</source>
        <translation>Writing offset %1 °C…</translation>
    </message>
    <message>
        <source>偏移未写入：%1</source>
        <translation>The offset was not written: %1</translation>
    </message>
    <message>
        <source>偏移：%1 → %2 °C，已写入并读回确认。</source>
        <translation>Offset: %1 → %2 °C, written and read back.</translation>
    </message>
    <message>
        <source>正在读取校准后的值：%1 次…</source>
        <translation>Reading as left: %1 readings…</translation>
    </message>
    <message>
        <source>校准后：%1 ± %2 °C，误差 %3 °C（参考 %4 °C）。</source>
        <translation>As left: %1 ± %2 °C, error %3 °C (reference %4 °C).</translation>
    </message>
    <message>
        <source>偏移未改变，仍为 %1 °C。</source>
        <translation>The offset was not changed: it stays %1 °C.</translation>
    </message>
    <message>
        <source>%1：合格（误差 %2 °C，容差 ±%3 °C）</source>
        <translation>%1: pass (error %2 °C, tolerance ±%3 °C)</translation>
    </message>
    <message>
        <source>%1：不合格（误差 %2 °C，容差 ±%3 °C）</source>
        <translation>%1: fail (error %2 °C, tolerance ±%3 °C)</translation>
    </message>
    <message>
        <source>未记录（没有线路文件）。</source>
        <translation>Not recorded (there is no line file).</translation>
    </message>
    <message>
        <source>已记入 %1。</source>
        <translation>Recorded in %1.</translation>
    </message>
    <message>
        <source>未能记录。</source>
        <translation>Could not be recorded.</translation>
    </message>
    <message>
        <source>校准未能记录：%1</source>
        <translation>The calibration could not be recorded: %1</translation>
    </message>
    <message>
        <source>不稳定：分散大于容差</source>
        <translation>Not steady: the spread is more than the tolerance</translation>
    </message>
    <message>
        <source>%1：不合格（未校准）</source>
        <translation>%1: fail (not calibrated)</translation>
    </message>
</context>
<context>
    <name>CommissionTools</name>
    <message>
        <source>总线扫描(&amp;S)…</source>
        <translation>Bus &amp;Scan…</translation>
    </message>
    <message>
        <source>模块配置(&amp;M)…</source>
        <translation>&amp;Module Configuration…</translation>
    </message>
    <message>
        <source>监视窗口(&amp;W)…</source>
        <translation>&amp;Watch Window…</translation>
    </message>
    <message>
        <source>线路(&amp;L)…</source>
        <translation>&amp;Line…</translation>
    </message>
    <message>
        <source>新线路窗口(&amp;N)…</source>
        <translation>&amp;New Line Window…</translation>
    </message>
    <message>
        <source>再开一个线路窗口：每个窗口在自己的端口上同时轮询自己的线路</source>
        <translation>Open another line window: each window polls its own line on its own port at the same time</translation>
    </message>
</context>
<context>
    <name>ConnectionBar</name>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>COM 号、设备路径，或网络连接：tcp://主机[:端口]（Modbus TCP 网关，站地址即单元标识）、rtu+tcp://主机:端口（串口服务器，按其端口自身的速率）、rfc2217://主机:端口（串口服务器，由本工具设置其端口的速率、校验与停止位）</source>
        <translation>COM number, device path, or network link: tcp://HOST[:PORT] (a Modbus TCP gateway; the station address is the unit id), rtu+tcp://HOST:PORT (a serial device server, at its port&apos;s own rate), rfc2217://HOST:PORT (a serial device server whose port&apos;s rate, parity and stop bits this tool sets)</translation>
    </message>
</context>
<context>
    <name>FrameMonitor</name>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>表格不再滚动；帧照常保留，继续时显示</source>
        <translation>The table holds still; frames are kept and shown when it goes on</translation>
    </message>
    <message>
        <source>全部模块</source>
        <translation>All modules</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>保存帧…</source>
        <translation>Save Frames…</translation>
    </message>
    <message>
        <source>保留的全部帧写入 CSV 文件（所有模块，包括未显示的）</source>
        <translation>Every frame kept to a CSV file (all modules, also those not shown)</translation>
    </message>
    <message>
        <source>保存帧</source>
        <translation>Save Frames</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>帧</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>含义</source>
        <translation>Meaning</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>不完整的帧</source>
        <translation>Incomplete frame</translation>
    </message>
    <message>
        <source>损坏的帧（CRC 不符）</source>
        <translation>Damaged frame (CRC does not match)</translation>
    </message>
    <message>
        <source>重启</source>
        <translation>restart</translation>
    </message>
    <message>
        <source>异常应答：%1</source>
        <translation>Exception: %1</translation>
    </message>
    <message>
        <source>读 %1 个寄存器，从 %2 起</source>
        <translation>Read %1 register(s) from %2</translation>
    </message>
    <message>
        <source>%1 个寄存器的值：%2</source>
        <translation>Values of %1 register(s): %2</translation>
    </message>
    <message>
        <source>写 %1 = %2</source>
        <translation>Write %1 = %2</translation>
    </message>
    <message>
        <source>确认写入 %1 = %2</source>
        <translation>Written %1 = %2</translation>
    </message>
    <message>
        <source>写 %1 个寄存器，从 %2 起</source>
        <translation>Write %1 register(s) from %2</translation>
    </message>
    <message>
        <source>确认写入 %1 个寄存器，从 %2 起</source>
        <translation>Written %1 register(s) from %2</translation>
    </message>
    <message>
        <source>功能码 0x%1</source>
        <translation>Function 0x%1</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message numerus="yes">
        <source>%n 帧已保存到 %1</source>
        <translation>
            <numerusform>%n frame saved to %1</numerusform>
            <numerusform>%n frames saved to %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 帧</source>
        <translation>
            <numerusform>%n frame</numerusform>
            <numerusform>%n frames</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已暂停，%n 帧未显示</source>
        <translation>
            <numerusform>Paused, %n frame not shown</numerusform>
            <numerusform>Paused, %n frames not shown</numerusform>
        </translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>LineChoices</name>
    <message>
        <source>%1，%2 bit/s，%3，站地址 %4</source>
        <translation>%1, %2 bit/s, %3, station %4</translation>
    </message>
</context>
<context>
    <name>LoopCheckDialog</name>
    <message>
        <source>回路检查</source>
        <translation>Loop check</translation>
    </message>
    <message>
        <source>%1（站 %2）</source>
        <translation>%1 (station %2)</translation>
    </message>
    <message>
        <source>任意通道（看哪一路变化）</source>
        <translation>Any channel (see which one moves)</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>不记录：线路还没有保存为文件（记录在线路文件旁的 .record.json 中）。</source>
        <translation>Not recorded: the line is not saved as a file yet (the record is the .record.json beside the line file).</translation>
    </message>
    <message>
        <source>记录 %1 不能读取：%2。修复或移走它之前不能检查。</source>
        <translation>The record %1 cannot be read: %2. Mend or move it before checking.</translation>
    </message>
    <message>
        <source>记入 %1</source>
        <translation>Recorded in %1</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>预期通道</source>
        <translation>Expected channel</translation>
    </message>
    <message>
        <source>变化至少</source>
        <translation>Change of at least</translation>
    </message>
    <message>
        <source>默认 %1 °C（升或降）</source>
        <translation>default %1 °C (up or down)</translation>
    </message>
    <message>
        <source>最长等待</source>
        <translation>Wait at most</translation>
    </message>
    <message>
        <source>默认 %1 秒</source>
        <translation>default %1 s</translation>
    </message>
    <message>
        <source>读数间隔</source>
        <translation>Between readings</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>开始后加热（或冷却）预期通道的传感器：手握、热风或冰水。本工具同时读取模块的 20 个通道，说出变化的那一路。</source>
        <translation>Once started, warm (or cool) the sensor of the expected channel: by hand, hot air or iced water. The tool reads all 20 channels of the module and names the one that moves.</translation>
    </message>
    <message>
        <source>预期</source>
        <translation>Expected</translation>
    </message>
    <message>
        <source>变化的通道</source>
        <translation>Moved</translation>
    </message>
    <message>
        <source>变化 (°C)</source>
        <translation>Change (°C)</translation>
    </message>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>读数范围</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>结论</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>读取一次 20 个通道作为起点，然后等待一路变化</source>
        <translation>Reads the 20 channels once as the start, then waits for one to move</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 已等待 %2 秒（最长 %3 秒）</source>
        <translation>%1 %2 s so far (up to %3 s)</translation>
    </message>
    <message>
        <source>CH%1（%2）</source>
        <translation>CH%1 (%2)</translation>
    </message>
    <message>
        <source>正在读取 %1 的输入类型…</source>
        <translation>Reading the input type of %1…</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>正在读取 %1 的 20 个通道作为起点…</source>
        <translation>Reading the 20 channels of %1 as the start…</translation>
    </message>
    <message>
        <source>正在监视 %1 的 20 个通道：现在加热（或冷却）%2 的传感器，等待变化 %3 °C。</source>
        <translation>Watching the 20 channels of %1: warm (or cool) the sensor of %2 now, for a change of %3 °C.</translation>
    </message>
    <message>
        <source>正在监视 %1 的 20 个通道：现在加热（或冷却）一个传感器，等待变化 %2 °C。</source>
        <translation>Watching the 20 channels of %1: warm (or cool) one sensor now, for a change of %2 °C.</translation>
    </message>
    <message>
        <source>%1 最长 %2 秒。</source>
        <translation>%1 Up to %2 s.</translation>
    </message>
    <message>
        <source>已停止：这次检查不记录。</source>
        <translation>Stopped: this check is not recorded.</translation>
    </message>
    <message>
        <source>%1 变化了 %2 °C。</source>
        <translation>%1 moved %2 °C.</translation>
    </message>
    <message>
        <source>%1 变化了 %2 °C。正是预期的通道。</source>
        <translation>%1 moved %2 °C. It is the expected channel.</translation>
    </message>
    <message>
        <source>%1 变化了 %2 °C。不是预期的通道 %3：传感器接到了与标签不同的通道上。</source>
        <translation>%1 moved %2 °C. It is not the expected channel %3: the sensor is wired to another channel than its tag says.</translation>
    </message>
    <message>
        <source>%1 秒内没有通道变化 %2 °C。</source>
        <translation>No channel moved %2 °C within %1 s.</translation>
    </message>
    <message>
        <source>输入类型与计划一致。</source>
        <translation>Its input type is as planned.</translation>
    </message>
    <message>
        <source>输入类型与计划不一致。</source>
        <translation>Its input type is not as planned.</translation>
    </message>
    <message>
        <source>读数在计划的上下限之内。</source>
        <translation>Its reading was within its planned limits.</translation>
    </message>
    <message>
        <source>读数不在计划的上下限之内。</source>
        <translation>Its reading was not within its planned limits.</translation>
    </message>
    <message>
        <source>回路检查合格。</source>
        <translation>Loop check: pass.</translation>
    </message>
    <message>
        <source>回路检查不合格。</source>
        <translation>Loop check: fail.</translation>
    </message>
    <message>
        <source>回路检查未能记录：%1</source>
        <translation>The loop check could not be recorded: %1</translation>
    </message>
    <message>
        <source>已记入 %1。</source>
        <translation>Recorded in %1.</translation>
    </message>
    <message>
        <source>未能记录：%1</source>
        <translation>Not recorded: %1</translation>
    </message>
    <message>
        <source>未记录（线路没有文件）。</source>
        <translation>Not recorded (the line has no file).</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>任意</source>
        <translation>any</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>如计划</source>
        <translation>as planned</translation>
    </message>
    <message>
        <source>不同</source>
        <translation>differs</translation>
    </message>
    <message>
        <source>限内</source>
        <translation>within limits</translation>
    </message>
    <message>
        <source>超限</source>
        <translation>outside limits</translation>
    </message>
    <message>
        <source>合格</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>不合格</source>
        <translation>fail</translation>
    </message>
</context>
<context>
    <name>ModuleGrid</name>
    <message>
        <source>输入类型</source>
        <translation>Input type</translation>
    </message>
    <message>
        <source>偏移值</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>错误输出值</source>
        <translation>Error output</translation>
    </message>
    <message>
        <source>当前读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>传感器故障</source>
        <translation>sensor failed</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>写入 %1，读回 %2</source>
        <translation>wrote %1, reads back %2</translation>
    </message>
    <message>
        <source>未写入（模块中为 %1）</source>
        <translation>not written (the module holds %1)</translation>
    </message>
    <message>
        <source>%1 → %2</source>
        <translation>%1 → %2</translation>
    </message>
    <message>
        <source>文件中为 %1</source>
        <translation>%1 in the file</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>硬件编号</source>
        <translation>Hardware id</translation>
    </message>
    <message>
        <source>设备温度</source>
        <translation>Device temperature</translation>
    </message>
</context>
<context>
    <name>ModuleWindow</name>
    <message>
        <source>模块配置</source>
        <translation>Module configuration</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>模块设置</source>
        <translation>Module settings</translation>
    </message>
    <message>
        <source>硬件编号：</source>
        <translation>Hardware id:</translation>
    </message>
    <message>
        <source>设备温度：</source>
        <translation>Device temperature:</translation>
    </message>
    <message>
        <source>读取全部</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>写入修改</source>
        <translation>Write changes</translation>
    </message>
    <message>
        <source>备份…</source>
        <translation>Backup…</translation>
    </message>
    <message>
        <source>与文件比较…</source>
        <translation>Compare with file…</translation>
    </message>
    <message>
        <source>恢复…</source>
        <translation>Restore…</translation>
    </message>
    <message>
        <source>调试报告…</source>
        <translation>Report…</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart module</translation>
    </message>
    <message>
        <source>目标：%1</source>
        <translation>Target: %1</translation>
    </message>
    <message>
        <source>没有选择串口</source>
        <translation>no port chosen</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>有 %1 处修改尚未写入模块，放弃这些修改吗？</source>
        <translation>%1 change(s) have not been written to the module. Discard them?</translation>
    </message>
    <message>
        <source>正在读取…</source>
        <translation>Reading…</translation>
    </message>
    <message>
        <source>已读取站 %1 的全部设置和读数。</source>
        <translation>Read all settings and readings of station %1.</translation>
    </message>
    <message>
        <source>设备温度：%1</source>
        <translation>Device temperature: %1</translation>
    </message>
    <message>
        <source>没有要写入的修改。</source>
        <translation>Nothing to write.</translation>
    </message>
    <message>
        <source>正在写入 %1 处修改…</source>
        <translation>Writing %1 change(s)…</translation>
    </message>
    <message>
        <source>已写入并确认</source>
        <translation>written and confirmed</translation>
    </message>
    <message>
        <source>已写入并确认 %1 处。</source>
        <translation>%1 written and confirmed.</translation>
    </message>
    <message>
        <source>已写入并确认 %1 处，%2 处失败：%3</source>
        <translation>%1 written and confirmed, %2 failed: %3</translation>
    </message>
    <message>
        <source>站地址和串口设置在模块重启后生效。</source>
        <translation>The station address and serial settings take effect when the module restarts.</translation>
    </message>
    <message>
        <source>备份模块配置</source>
        <translation>Back up the module&apos;s configuration</translation>
    </message>
    <message>
        <source>配置文件 (*.json)</source>
        <translation>Configuration files (*.json)</translation>
    </message>
    <message>
        <source>正在读取模块配置…</source>
        <translation>Reading the module&apos;s configuration…</translation>
    </message>
    <message>
        <source>模块配置已备份到 %1</source>
        <translation>Configuration backed up to %1</translation>
    </message>
    <message>
        <source>与文件比较</source>
        <translation>Compare with file</translation>
    </message>
    <message>
        <source>模块与文件 %1 相同。</source>
        <translation>The module equals the file %1.</translation>
    </message>
    <message>
        <source>模块与文件 %1 有 %2 处不同（蓝色）。</source>
        <translation>The module differs from the file %1 in %2 value(s) (blue).</translation>
    </message>
    <message>
        <source>文件属于硬件编号 %1 的模块，此模块为 %2。</source>
        <translation>The file belongs to the module with hardware id %1; this module is %2.</translation>
    </message>
    <message>
        <source>从文件恢复</source>
        <translation>Restore from file</translation>
    </message>
    <message>
        <source>%1
没有写入任何内容。</source>
        <translation>%1
Nothing was written.</translation>
    </message>
    <message>
        <source>文件 %1 属于硬件编号 %2 的模块，而此模块的硬件编号是 %3。仍要写入吗？</source>
        <translation>The file %1 belongs to the module with hardware id %2, but this module&apos;s hardware id is %3. Write it all the same?</translation>
    </message>
    <message>
        <source>没有写入任何内容。</source>
        <translation>Nothing was written.</translation>
    </message>
    <message>
        <source>模块与文件相同，无需写入。</source>
        <translation>The module equals the file; nothing to write.</translation>
    </message>
    <message>
        <source>将把以下 %1 处不同写入站 %2：
%3
写入吗？</source>
        <translation>These %1 difference(s) will be written to station %2:
%3
Write them?</translation>
    </message>
    <message>
        <source>正在写入 %1 处…</source>
        <translation>Writing %1 value(s)…</translation>
    </message>
    <message>
        <source>没有备份：模块中有恢复时会被拒绝的值：%1。请先将其改为有效值。</source>
        <translation>No backup: the module holds values it would refuse to have written back: %1. Set them to valid values first.</translation>
    </message>
    <message>
        <source>未发送（文件中为 %1）</source>
        <translation>not sent (the file holds %1)</translation>
    </message>
    <message>
        <source>已从文件恢复 %1 处。</source>
        <translation>Restored %1 value(s) from the file.</translation>
    </message>
    <message>
        <source>恢复中断：已写入并确认 %1 处；%2 未写入：%3；其余 %4 处未发送。</source>
        <translation>Restore stopped: %1 value(s) written and confirmed; %2 not written: %3; the other %4 not sent.</translation>
    </message>
    <message>
        <source>恢复中断：已写入并确认 %1 处，其余 %2 处未发送。</source>
        <translation>Restore stopped: %1 value(s) written and confirmed, the other %2 not sent.</translation>
    </message>
    <message>
        <source>操作员姓名（写入报告，之后不再询问）：</source>
        <translation>Operator&apos;s name (for the report; asked only once):</translation>
    </message>
    <message>
        <source>保存调试报告</source>
        <translation>Save the commissioning report</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf);;HTML 文件 (*.html)</source>
        <translation>PDF files (*.pdf);;HTML files (*.html)</translation>
    </message>
    <message>
        <source>调试报告已保存到 %1</source>
        <translation>Report saved to %1</translation>
    </message>
    <message>
        <source>（报告为模块中的值，未写入的修改不在其中）</source>
        <translation>(the report holds the module&apos;s values; changes not written are not in it)</translation>
    </message>
    <message>
        <source>正在读取重启后的设置…</source>
        <translation>Reading the settings the module will restart with…</translation>
    </message>
    <message>
        <source>重启站 %1 吗？
重启后模块为：站地址 %2，%3 bit/s，%4 位停止位，校验 %5。</source>
        <translation>Restart station %1?
It will come back as station %2, %3 bit/s, %4 stop bit(s), parity %5.</translation>
    </message>
    <message>
        <source>未写入的修改不会生效。</source>
        <translation>Changes not written will not take effect.</translation>
    </message>
    <message>
        <source>没有重启。</source>
        <translation>Not restarted.</translation>
    </message>
    <message>
        <source>重启失败：%1</source>
        <translation>Restart failed: %1</translation>
    </message>
    <message>
        <source>模块已重启。本机不能重新连接：%1</source>
        <translation>The module restarted. This PC cannot reconnect: %1</translation>
    </message>
    <message>
        <source>模块正在重启，等待它在 %1 应答…</source>
        <translation>The module restarts; waiting for it to answer at %1…</translation>
    </message>
    <message>
        <source>模块已重启，但无法以新设置打开串口：%1</source>
        <translation>The module restarted, but the port cannot be opened at the new settings: %1</translation>
    </message>
    <message>
        <source>模块已重启，但在 %1 没有应答：%2</source>
        <translation>The module restarted, but does not answer at %1: %2</translation>
    </message>
    <message>
        <source>已写入并确认：%1 → %2</source>
        <translation>written and confirmed: %1 → %2</translation>
    </message>
    <message>
        <source>%1 处修改尚未写入。</source>
        <translation>%1 change(s) not written yet.</translation>
    </message>
    <message>
        <source>读回时：%1</source>
        <translation>Reading back: %1</translation>
    </message>
    <message>
        <source>项目名称（写入报告，之后不再询问）：</source>
        <translation>Project (for the report; asked only once):</translation>
    </message>
    <message>
        <source>安装地点（写入报告，之后不再询问）：</source>
        <translation>Location of the module (for the report; asked only once):</translation>
    </message>
    <message>
        <source>已连接：%1</source>
        <translation>Connected: %1</translation>
    </message>
    <message>
        <source>正在连接 %1…</source>
        <translation>Connecting to %1…</translation>
    </message>
    <message>
        <source>已断开，串口已释放。</source>
        <translation>Disconnected; the port is free for other programs.</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>模块已重启，在 %1 应答（硬件编号 %2）。</source>
        <translation>The module restarted and answers at %1 (hardware id %2).</translation>
    </message>
    <message>
        <source>读取设置时：%1</source>
        <translation>Reading its settings: %1</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>将把以下 %1 处不同写入站 %2。写入吗？</source>
        <translation>These %1 differences will be written to station %2. Write them?</translation>
    </message>
    <message>
        <source>校准…</source>
        <translation>Calibrate…</translation>
    </message>
    <message>
        <source>站 %1</source>
        <translation>Station %1</translation>
    </message>
    <message>
        <source>校准窗口已关闭。</source>
        <translation>The calibration dialog was closed.</translation>
    </message>
    <message>
        <source>校准已写入偏移；已重新读取模块。</source>
        <translation>The calibration wrote an offset; the module was read again.</translation>
    </message>
    <message>
        <source>正在校准 %1…</source>
        <translation>Calibrating %1…</translation>
    </message>
</context>
<context>
    <name>ScanWindow</name>
    <message>
        <source>总线扫描</source>
        <translation>Bus scan</translation>
    </message>
    <message>
        <source>帧监视</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>在结果下方显示扫描发送和接收的每一帧，以及所用的串口、波特率和格式</source>
        <translation>Shows every frame the scan sends and receives below the results, with the port, rate and format it was on</translation>
    </message>
    <message>
        <source>扫描范围</source>
        <translation>What to scan</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>站地址从</source>
        <translation>Station addresses from</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>开始扫描</source>
        <translation>Start scan</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存为 CSV…</source>
        <translation>Save as CSV…</translation>
    </message>
    <message>
        <source>刷新串口</source>
        <translation>Refresh ports</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>硬件编号</source>
        <translation>Hardware id</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>请至少选择一个串口。</source>
        <translation>Choose at least one port.</translation>
    </message>
    <message>
        <source>请至少选择一个波特率。</source>
        <translation>Choose at least one baud rate.</translation>
    </message>
    <message>
        <source>请至少选择一种格式。</source>
        <translation>Choose at least one format.</translation>
    </message>
    <message>
        <source>正在扫描…</source>
        <translation>Scanning…</translation>
    </message>
    <message>
        <source>正在取消…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>第 %1 步，共 %2 步：%3</source>
        <translation>Step %1 of %2: %3</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>已使用：%1</source>
        <translation>Used: %1</translation>
    </message>
    <message>
        <source>已使用：%1。主窗口的串口列表中没有此串口或波特率。</source>
        <translation>Used: %1. The main window&apos;s lists do not hold this port or rate.</translation>
    </message>
    <message>
        <source>没有可保存的模块。</source>
        <translation>No modules to save.</translation>
    </message>
    <message>
        <source>保存找到的模块</source>
        <translation>Save the modules found</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>已保存到 %1</source>
        <translation>Saved to %1</translation>
    </message>
    <message>
        <source>找到第一个模块后停止</source>
        <translation>Stop at the first module found</translation>
    </message>
    <message>
        <source>等待余量</source>
        <translation>Wait margin</translation>
    </message>
    <message>
        <source>，其中 %1 个在地址 %2</source>
        <translation>, %1 of them at address %2</translation>
    </message>
    <message>
        <source>扫描已取消，已找到 %1 个模块%2（%3 秒）。</source>
        <translation>Scan cancelled; %1 modules found%2 (%3 s).</translation>
    </message>
    <message>
        <source>扫描完成，找到 %1 个模块%2（%3 秒）。</source>
        <translation>Scan finished: %1 modules%2 (%3 s).</translation>
    </message>
    <message>
        <source>已使用：%1。此电脑的主窗口不支持 %2 bit/s，未填入主窗口；模块窗口可以此波特率连接，并把模块改为其他波特率（如 9600）。</source>
        <translation>Used: %1. The main window on this PC cannot open %2 bit/s, so it was not filled in; the module window connects at this rate and can set the module to another (such as 9600).</translation>
    </message>
    <message>
        <source>按已听到的应答时间，应答的第一个字节应到之后再等待的时间；更晚的应答会以 %1 ms 的等待再问一次。</source>
        <translation>How long to wait after a reply&apos;s first byte is due, by the turnaround heard; a later reply is asked for again with a wait of %1 ms.</translation>
    </message>
    <message>
        <source>如 1-32 或 3,7,20-24</source>
        <translation>such as 1-32 or 3,7,20-24</translation>
    </message>
    <message>
        <source>不应答地址 0 的模块（标准 Modbus 从站）：这些地址在每个波特率和格式下都逐一询问。</source>
        <translation>Modules that do not answer address 0 (standard Modbus slaves): these addresses are asked one by one at every rate and format.</translation>
    </message>
    <message>
        <source>每个波特率都询问的地址</source>
        <translation>Addresses asked at every rate</translation>
    </message>
    <message>
        <source>每个波特率都询问的地址应为 1 到 247 的地址或范围，以逗号分隔，如 1-32 或 3,7,20-24。</source>
        <translation>Addresses asked at every rate must be addresses or ranges within 1 to 247, separated by commas, such as 1-32 or 3,7,20-24.</translation>
    </message>
    <message>
        <source>正在扫描…每个波特率和格式都询问 %1 个地址，至少需要 %2 分钟。</source>
        <translation>Scanning… %1 addresses are asked at every rate and format: at least %2 min.</translation>
    </message>
    <message>
        <source>没有模块应答地址 0 的读取（询问了 %1）。不应答地址 0 的模块（标准 Modbus 从站）可在“每个波特率都询问的地址”中填入地址（如 1-32）后找到。</source>
        <translation>No module answered a read to address 0 (asked at %1). A module that does not answer address 0 (a standard Modbus slave) is found by entering its addresses (such as 1-32) under Addresses asked at every rate.</translation>
    </message>
</context>
<context>
    <name>Shortcuts</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
</TS>
